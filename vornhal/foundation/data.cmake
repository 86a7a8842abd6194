# Counted blocks, arrays and sorting, strings, the controller code page with
# its case tables, and lists.
add_library(vh_data OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/AMem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ByteRoutines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XAString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XHString.cpp)
target_include_directories(vh_data PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The generated UTF-16 case pairs live beside their generator.
target_include_directories(vh_data PRIVATE ${PROJECT_SOURCE_DIR}/tools/gen-case-tables)
target_link_libraries(vh_data PUBLIC vh_threads vh_base)
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_data)
