# Date stamps and time-code text, the controller's number and colour forms,
# checksums, the IDEA cipher and the random generator (seeded from the time
# base, vh_tasks).
add_library(vh_numbers OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/Crc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateStamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DspFloat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HSVColor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Idea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Random.cpp)
target_include_directories(vh_numbers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_numbers PUBLIC vh_tasks vh_text vh_memory vh_system)
