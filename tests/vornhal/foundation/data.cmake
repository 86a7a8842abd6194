lt_add_gtest(vh_data_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/CodePageTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GArrayTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/XAStringTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ListTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/XHStringTest.cpp
    LIBS vh_text vh_memory vh_system)
lt_add_gtest(vh_data_threads_tests THREADED
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/DataThreadsTest.cpp
    LIBS vh_text vh_memory vh_system)
