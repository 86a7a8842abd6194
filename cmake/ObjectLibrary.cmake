# lt_add_object_library(<name> SOURCES <file>... [USES <library>...] [PART_OF <shared library>])
#
# Declares an object library with its sources (relative to the calling
# folder, whose folder is also its include directory) and the libraries its
# sources use directly. A target that links <name> gets the object files of
# <name> and of every object library it uses, directly or not, each once,
# with their include directories and compile settings: nothing an object
# library needs is listed again by those who link it. Object files go only
# where they are linked, so a use that is not declared fails the link of a
# test of <name>, while every load-time initialiser of the closure is linked
# (nothing is dropped as it would be from an archive).
#
# The object files are compiled in the OBJECT library <name>_objects (set
# per-library compile properties there); <name> itself is an INTERFACE
# library carrying them. USES may also name other libraries (Threads::Threads,
# an interface library of headers, ...): they are linked as usual.
#
# PART_OF registers the object library for the shared library of that name,
# which is assembled from the object files of its registered libraries (the
# global property LT_PARTS_OF_<shared library>, in declaration order).
function(lt_add_object_library name)
    cmake_parse_arguments(O "" "PART_OF" "SOURCES;USES" ${ARGN})
    if(NOT O_SOURCES OR O_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "lt_add_object_library(${name} SOURCES <file>... [USES <library>...] "
                            "[PART_OF <shared library>]): got '${ARGN}'")
    endif()
    set(objects ${name}_objects)
    add_library(${objects} OBJECT ${O_SOURCES})
    target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

    add_library(${name} INTERFACE)
    set_target_properties(${name} PROPERTIES LT_OBJECT_LIBRARY ${objects})
    target_sources(${name} INTERFACE $<TARGET_OBJECTS:${objects}>)
    target_link_libraries(${name} INTERFACE ${objects})
    foreach(use IN LISTS O_USES)
        set(use_objects "")
        if(TARGET ${use})
            get_target_property(use_objects ${use} LT_OBJECT_LIBRARY)
        endif()
        if(use_objects)
            # The sources compile against the used library's headers and
            # settings; its object files reach only those who link <name>.
            target_link_libraries(${objects} PUBLIC ${use_objects})
            target_link_libraries(${name} INTERFACE ${use})
        else()
            target_link_libraries(${objects} PUBLIC ${use})
        endif()
    endforeach()

    if(O_PART_OF)
        set_property(GLOBAL APPEND PROPERTY LT_PARTS_OF_${O_PART_OF} ${objects})
    endif()
endfunction()
