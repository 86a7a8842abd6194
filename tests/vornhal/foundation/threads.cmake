lt_add_gtest(vh_threads_tests THREADED TIMEOUT 60
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/TaskStdTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SemTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HMemTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TaskTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SysTimeTest.cpp
    LIBS vh_tasks vh_text vh_memory vh_system)
