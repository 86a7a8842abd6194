get_property(vh_foundation GLOBAL PROPERTY VH_FOUNDATION_LIBS)
lt_add_gtest(vh_registry_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DspNetNameRegistryTest.cpp
    LIBS vh_discovery vh_net ${vh_foundation})
lt_add_gtest(vh_discovery_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetDspComHandlerTest.cpp
    LIBS vh_discovery vh_net ${vh_foundation} lt_hex_vectors)
lt_add_gtest(vh_dns_tests THREADED
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/DnsClientTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DnsQueryLiveTest.cpp
    LIBS vh_discovery vh_net ${vh_foundation} lt_hex_vectors)
# Discovery started for real against the fake controller. Discovery starts
# once per process, so each case passes only in a process of its own.
lt_add_gtest(vh_discovery_live_tests THREADED PER_PROCESS TIMEOUT 60
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryLiveTest.cpp
    LIBS vh_discovery vh_net ${vh_foundation} lt_fake_controller)
