# Date stamps and time-code text, the controller's number and colour forms,
# checksums, the IDEA cipher and the random generator.
add_library(vh_misc OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/Crc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateStamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DspFloat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HSVColor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Idea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Random.cpp)
target_include_directories(vh_misc PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_misc PUBLIC vh_data vh_threads vh_base)
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_misc)
