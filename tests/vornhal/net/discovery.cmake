get_property(vh_foundation GLOBAL PROPERTY VH_FOUNDATION_LIBS)
lt_add_gtest(vh_registry_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DspNetNameRegistryTest.cpp
    LIBS vh_discovery ${vh_foundation})
lt_add_gtest(vh_discovery_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetDspComHandlerTest.cpp
    LIBS vh_discovery ${vh_foundation} lt_hex_vectors)
lt_add_gtest(vh_dns_tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DnsClientTest.cpp
    LIBS vh_discovery ${vh_foundation} lt_hex_vectors)
