# Sender tests: datagram layouts decoded by the test peer's own decoder, and
# real round trips on loopback inside the test runner's private namespace.
set(_t ${CMAKE_CURRENT_LIST_DIR})
set(_sender_libs beamsight_senders beamsight_frames lt_visualizer_receiver)
lt_add_gtest(beamsight_senders_tests
    SOURCES
        ${_t}/CRC32Test.cpp
        ${_t}/VisualizationPointTest.cpp
        ${_t}/DatagramLayoutTest.cpp
        ${_t}/DatagramScrambleTest.cpp
        ${_t}/GoldenDatagramTest.cpp
    LIBS ${_sender_libs})
target_compile_definitions(beamsight_senders_tests PRIVATE
    LT_VISUALIZER_DATA="${_t}/../data/visualizer")
lt_add_gtest(beamsight_sender_roundtrip_tests THREADED
    SOURCES ${_t}/SenderRoundTripTest.cpp
    LIBS ${_sender_libs})
lt_add_gtest(beamsight_combined_sender_tests THREADED
    SOURCES ${_t}/CombinedVisualizationSenderTest.cpp
    LIBS ${_sender_libs})
unset(_t)
unset(_sender_libs)
