# The Beamsight channel operator plug-in (Beamsight.so). It needs the senders
# (with the combined sender) and the host interface headers.
lt_add_plugin(Beamsight KIND CHOP SOURCES ${CMAKE_CURRENT_LIST_DIR}/Beamsight.cpp)
target_link_libraries(Beamsight PRIVATE beamsight_frames beamsight_senders lt_plugin_api)
