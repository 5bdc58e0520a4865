# The shared libraries of the Debian packages (LCDKIT_SHARED_LIBS): the
# drawing stack as liblcdkit.so.0 and the hardware stack on the Linux
# backend as liblcdkit-linux.so.0, made from the same objects as the static
# libraries. The backend is chosen at link time, so the drivers cannot be a
# shared library of their own; the emulator, a development tool with a C++
# control API, stays static. Each exports only its public headers' names
# (cmake/shared/*.map), so a name that leaves the ABI is seen by the
# packages' symbols files.
if(NOT LCDKIT_SHARED_LIBS)
    return()
endif()
find_package(Threads REQUIRED)

# lcdkit_shared_library(<target> <version script> <component>...)
function(lcdkit_shared_library target map)
    set(objects "")
    foreach(component IN LISTS ARGN)
        list(APPEND objects $<TARGET_OBJECTS:${component}>)
    endforeach()
    add_library(${target} SHARED ${objects})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                               SOVERSION ${PROJECT_VERSION_MAJOR}
                                               LINK_DEPENDS ${map})
    # Every name resolved at link time: a missing one fails the build here,
    # not a program at start.
    target_link_options(${target} PRIVATE LINKER:--version-script=${map} LINKER:--no-undefined)
    set(build_dirs "")
    foreach(component IN LISTS ARGN)
        list(APPEND build_dirs $<TARGET_PROPERTY:${component},SOURCE_DIR>)
    endforeach()
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${build_dirs}>
                                                   $<INSTALL_INTERFACE:${LCDKIT_INSTALL_INCLUDEDIR}>)
    add_library(lcdkit::${target} ALIAS ${target})
    install(TARGETS ${target} EXPORT lcdkitTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
endfunction()

lcdkit_shared_library(lcdkit ${CMAKE_CURRENT_LIST_DIR}/shared/lcdkit.map
    lcdkit_gui lcdkit_icons lcdkit_fonts)
lcdkit_shared_library(lcdkit-linux ${CMAKE_CURRENT_LIST_DIR}/shared/lcdkit-linux.map
    lcdkit_touch lcdkit_hw lcdkit_platform_linux)
target_link_libraries(lcdkit-linux PUBLIC lcdkit PRIVATE Threads::Threads)
