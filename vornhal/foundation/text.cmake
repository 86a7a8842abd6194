# Text formatting and log output, multi-line markup and keyword tables, the
# error record and the archives.
add_library(vh_text OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Printff.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XAStringForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MLString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveBase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveXString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LArchiveFile.cpp)
target_include_directories(vh_text PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vh_text PUBLIC vh_data vh_threads vh_base)
set_property(GLOBAL APPEND PROPERTY VH_OBJECT_LIBS vh_text)
