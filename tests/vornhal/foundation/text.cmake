# Object files of object libraries reach only direct links: list them all.
set(vh_text_test_libs vh_archive vh_text vh_memory vh_system)

lt_add_gtest(vh_text_format_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/NumberTextTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FormStringTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MLStringTest.cpp
    LIBS ${vh_text_test_libs})

lt_add_gtest(vh_text_archive_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ArchiveVectorsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ArchiveBadInputTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LArchiveBaseTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LArchiveXStringTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/CErrorTest.cpp
    LIBS lt_hex_vectors ${vh_text_test_libs})

lt_add_gtest(vh_text_printff_tests THREADED
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PrintffTest.cpp
    LIBS ${vh_text_test_libs})
