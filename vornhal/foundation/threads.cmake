# Win32-style layer, locks and thread numbers, handle memory, tasks and the
# time base. Task names compare through the code page's case table (vh_data).
add_library(vh_threads OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/task_std.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HMem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Task.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SysTime.cpp)
target_include_directories(vh_threads PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_threads PUBLIC vh_base Threads::Threads)
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_threads)
