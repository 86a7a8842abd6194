# Tasks with their signals and wait queues, and the time base. Task names
# compare through the code page's case table (vh_text).
add_library(vh_tasks OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/Task.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SysTime.cpp)
target_include_directories(vh_tasks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_tasks PUBLIC vh_text vh_memory vh_system)
