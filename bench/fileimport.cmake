# Loading picture files with the import readers, beside reading the same
# bytes from the page cache.
add_executable(fileimport_bench ${CMAKE_CURRENT_LIST_DIR}/FileImportBench.cpp)
target_link_libraries(fileimport_bench PRIVATE tralvin_core lt_sample_files benchmark::benchmark)
