# lt_add_plugin(<target> KIND CHOP|SOP SOURCES ...)
# A host plug-in: a loadable module exporting only its three entry points.
# Hidden visibility alone still exports std:: template code and type info,
# so the export list is enforced by a linker version script.
function(lt_add_plugin target)
    cmake_parse_arguments(P "" "KIND" "SOURCES" ${ARGN})
    add_library(${target} MODULE ${P_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(names Fill${P_KIND}PluginInfo Create${P_KIND}Instance Destroy${P_KIND}Instance)
    if(APPLE)
        set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
        list(TRANSFORM names PREPEND "_" OUTPUT_VARIABLE mangled)
        string(REPLACE ";" "\n" body "${mangled}")
        file(WRITE ${list} "${body}\n")
        target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${list})
    else()
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        string(REPLACE ";" "; " body "${names}")
        file(WRITE ${script} "{ global: ${body}; local: *; };\n")
        target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined)
        set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
    endif()
endfunction()
