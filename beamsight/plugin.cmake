# The Beamsight channel operator plug-in (Beamsight.so). It needs the senders
# (with the combined sender) and the host interface headers.
if(TARGET beamsight_frames AND TARGET beamsight_senders
   AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/CombinedVisualizationSender.cpp
   AND EXISTS ${PROJECT_SOURCE_DIR}/tdhost/CMakeLists.txt)
    lt_add_plugin(Beamsight KIND CHOP SOURCES ${CMAKE_CURRENT_LIST_DIR}/Beamsight.cpp)
    target_link_libraries(Beamsight PRIVATE beamsight_frames beamsight_senders lt_plugin_api)
endif()
