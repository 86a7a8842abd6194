lt_add_gtest(vh_data_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/CodePageTest.cpp
    LIBS vh_data vh_threads vh_base)
