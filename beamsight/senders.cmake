# Visualizer senders: point record, CRC, UDP transport, the five datagram
# layouts and the combined sender that feeds them from laser frames.
set(_bs ${CMAKE_CURRENT_SOURCE_DIR})
add_library(beamsight_senders OBJECT
    ${_bs}/VisualizationPoint.cpp
    ${_bs}/CRC32.cpp
    ${_bs}/DatagramKeys.cpp
    ${_bs}/UDPSender.cpp
    ${_bs}/VisualizationSender.cpp
    ${_bs}/CaptureSender.cpp
    ${_bs}/DepenceSender.cpp
    ${_bs}/WQPreviewSender.cpp
    ${_bs}/LightConverseSender.cpp
    ${_bs}/WYSIWYGSender.cpp
    ${_bs}/CombinedVisualizationSender.cpp)
target_include_directories(beamsight_senders PUBLIC ${_bs})
set_target_properties(beamsight_senders PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(beamsight_senders PUBLIC beamsight_frames)
unset(_bs)
