# Laser frame model: channel formats, frames and the per-stream ring buffer.
add_library(beamsight_frames OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/ChannelFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaserFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaserFrameRingBuffer.cpp)
target_include_directories(beamsight_frames PUBLIC ${CMAKE_CURRENT_LIST_DIR})
