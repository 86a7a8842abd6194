lt_add_gtest(vh_misc_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/CrcTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DateStampTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DspFloatTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HSVColorTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/IdeaTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RandomTest.cpp
    LIBS vh_numbers vh_tasks vh_text vh_memory vh_system)
lt_add_gtest(vh_misc_threaded_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MiscThreadsTest.cpp
    LIBS vh_numbers vh_tasks vh_text vh_memory vh_system)
