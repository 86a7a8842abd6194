find_package(GTest REQUIRED)
include(GoogleTest)

# Every test process runs through this launcher, which gives it a fresh
# private network namespace; nothing a test sends can leave the machine.
set(LT_NETNS_RUN ${PROJECT_SOURCE_DIR}/tools/netns-run)

# The ThreadSanitizer build compiles only what the threaded tests need.
add_custom_target(threaded_tests)

# lt_add_gtest(<name> SOURCES ... [LIBS ...] [THREADED] [PER_PROCESS] [TIMEOUT s] [LABELS ...])
# THREADED tests also run in the ThreadSanitizer build (label "threaded").
# PER_PROCESS (label "per-process"): the binary keeps one-shot process state
# by design, so its cases pass only each in a process of its own, as ctest
# runs them; tools/test-whole leaves it out. LABELS adds further labels.
function(lt_add_gtest name)
    cmake_parse_arguments(T "THREADED;PER_PROCESS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(T_PER_PROCESS)
        list(APPEND T_LABELS per-process)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE lt_test_main ${T_LIBS})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${LT_NETNS_RUN})
    set(labels unit)
    if(T_THREADED)
        set(labels threaded)
        add_dependencies(threaded_tests ${name})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
        TEST_PREFIX "${name}.")
    if(T_LABELS)
        # The discovered tests' properties are written unquoted, so a second
        # label would read as a property name: set the whole list afterwards.
        list(APPEND labels ${T_LABELS})
        set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${label_file}
            "if(${name}_TESTS)\n"
            "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
    endif()
endfunction()
