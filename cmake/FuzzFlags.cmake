# Compiler flags of a fuzzing build, for every target of the build so the
# readers are instrumented: libFuzzer's coverage (the sanitizers come from
# LT_SANITIZE), or, with LT_FUZZ_COVERAGE, source-based coverage for the
# corpus replay.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LT_BUILD_FUZZ needs clang: configure with "
                        "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang (tools/fuzz does)")
endif()
option(LT_FUZZ_COVERAGE "Build the fuzz targets as corpus replayers with coverage mapping" OFF)
if(LT_FUZZ_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
else()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
