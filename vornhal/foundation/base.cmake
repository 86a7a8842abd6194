add_library(vh_base OBJECT ${CMAKE_CURRENT_LIST_DIR}/VxAssert.cpp)
target_include_directories(vh_base PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_base PUBLIC Threads::Threads)
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_base)
