# The platform layer: assertions, start-up order, the Win32-style system
# interface on POSIX threads, and the library's locks with thread numbers.
add_library(vh_system OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VxAssert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_std.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sem.cpp)
target_include_directories(vh_system PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_system PUBLIC Threads::Threads)
