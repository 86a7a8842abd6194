# The error record and the archives: framework, value encodings, memory and
# file archives.
add_library(vh_archive OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/CError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveBase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveXString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveFile.cpp)
target_include_directories(vh_archive PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_archive PUBLIC vh_text vh_memory vh_system)
