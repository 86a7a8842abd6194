# Beamsight's per-cook work without the socket, beside a memcpy of the same
# sample bytes.
add_executable(beamsight_bench ${CMAKE_CURRENT_LIST_DIR}/BeamsightBench.cpp)
target_link_libraries(beamsight_bench PRIVATE beamsight_senders beamsight_frames
                                              benchmark::benchmark)
