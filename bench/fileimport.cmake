# Loading picture files with the import readers, beside reading the same
# bytes from the page cache.
add_executable(fileimport_bench ${CMAKE_CURRENT_LIST_DIR}/FileImportBench.cpp)
target_include_directories(fileimport_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/fileimport)
target_link_libraries(fileimport_bench PRIVATE tralvin_core benchmark::benchmark)
