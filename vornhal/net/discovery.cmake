# Controllers heard on the network, the discovery protocol on port 8201 and
# the DNS and NetBIOS name client.
get_property(vh_foundation GLOBAL PROPERTY VH_FOUNDATION_LIBS)
add_library(vh_discovery OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/DspNetNameRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetDspComMsg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetDspComHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoveryGlobals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DnsClient.cpp)
target_include_directories(vh_discovery PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_discovery PUBLIC vh_net ${vh_foundation})
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_discovery)
