# The operator's own helpers are tested on the class directly; its cook is
# tested through the host stand-in loading Beamsight.so.
lt_add_gtest(beamsight_operator_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BeamsightTest.cpp
            ${PROJECT_SOURCE_DIR}/beamsight/Beamsight.cpp
    LIBS beamsight_frames beamsight_senders lt_plugin_api)

lt_add_gtest(beamsight_host_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BeamsightHostTest.cpp
    LIBS tdhost_lib lt_visualizer_receiver
    TIMEOUT 300)
target_compile_definitions(beamsight_host_test PRIVATE
    BEAMSIGHT_PLUGIN="$<TARGET_FILE:Beamsight>" TDHOST_CLI="$<TARGET_FILE:tdhost>"
    BEAMSIGHT_LISTENER="$<TARGET_FILE:lt_beamsight_listener>")
add_dependencies(beamsight_host_test Beamsight tdhost lt_beamsight_listener)
