lt_add_gtest(beamsight_frames_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChannelFormatTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LaserFrameTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LaserFrameRingBufferTest.cpp
    LIBS beamsight_frames)
