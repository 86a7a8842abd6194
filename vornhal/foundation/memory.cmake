# Counted blocks, arrays and sorting, lists, and handle memory.
add_library(vh_memory OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/AMem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HMem.cpp)
target_include_directories(vh_memory PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_memory PUBLIC vh_system)
