# Byte routines, the controller code page with its case tables, strings,
# text formatting and log output, and multi-line markup.
add_library(vh_text OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/ByteRoutines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XAString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XHString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Printff.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XAStringForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MLString.cpp)
target_include_directories(vh_text PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_text PUBLIC vh_memory vh_system)
