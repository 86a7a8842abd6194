# Command round trips of the command client on loopback, beside a raw TCP
# ping-pong of the same bytes against the same minimal peer. Run it through
# tools/netns-run.
add_executable(client_bench ${CMAKE_CURRENT_LIST_DIR}/ClientBench.cpp)
get_property(vh_foundation GLOBAL PROPERTY VH_FOUNDATION_LIBS)
target_link_libraries(client_bench PRIVATE vh_client vh_commands vh_session vh_pictures vh_net
                                           ${vh_foundation} benchmark::benchmark)
