# The host interface headers the plug-ins compile against: tdhost's own, or
# the host's SDK headers when LT_HOST_SDK_DIR names the folder that holds them.
set(LT_HOST_SDK_DIR "" CACHE PATH "Folder of the host's own SDK headers (empty: tdhost/include)")
add_library(lt_plugin_api INTERFACE)
if(LT_HOST_SDK_DIR)
    foreach(header CHOP_CPlusPlusBase.h SOP_CPlusPlusBase.h)
        if(NOT EXISTS ${LT_HOST_SDK_DIR}/${header})
            message(FATAL_ERROR "LT_HOST_SDK_DIR=${LT_HOST_SDK_DIR} holds no ${header}")
        endif()
    endforeach()
    target_include_directories(lt_plugin_api INTERFACE ${LT_HOST_SDK_DIR})
else()
    target_include_directories(lt_plugin_api INTERFACE ${PROJECT_SOURCE_DIR}/tdhost/include)
endif()

# lt_add_plugin(<target> KIND CHOP|SOP [SOURCES ...])
# A host plug-in exporting only its three entry points (from its sources or
# from the object libraries it links): a loadable module on Linux, a .plugin
# bundle for x86_64 on macOS. Hidden visibility alone still exports std::
# template code and type info, so the export list is enforced by the linker.
# The list is written only when its text changes, so that a new configure
# does not relink the module.
function(lt_add_plugin target)
    cmake_parse_arguments(P "" "KIND" "SOURCES" ${ARGN})
    add_library(${target} MODULE ${P_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(names Fill${P_KIND}PluginInfo Create${P_KIND}Instance Destroy${P_KIND}Instance)
    if(APPLE)
        set_target_properties(${target} PROPERTIES
            BUNDLE TRUE BUNDLE_EXTENSION plugin OSX_ARCHITECTURES x86_64)
        set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
        list(TRANSFORM names PREPEND "_" OUTPUT_VARIABLE mangled)
        string(REPLACE ";" "\n" body "${mangled}")
        file(CONFIGURE OUTPUT ${list} CONTENT "${body}\n" @ONLY)
        target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${list})
        set_target_properties(${target} PROPERTIES LINK_DEPENDS ${list})
    else()
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        string(REPLACE ";" "; " body "${names}")
        file(CONFIGURE OUTPUT ${script} CONTENT "{ global: ${body}; local: *; };\n" @ONLY)
        target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined)
        set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
    endif()
endfunction()
