# Installation: the libraries, their public headers in include/lcdkit, a
# CMake package (find_package(lcdkit), targets lcdkit::<name>) and
# pkg-config files: lcdkit (drawing), lcdkit-sim and lcdkit-linux (the
# hardware stack on one backend each).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LCDKIT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lcdkit)
set(LCDKIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/lcdkit)

# lcdkit_install(<target> <exported name> HEADERS <header>...)
function(lcdkit_install target name)
    cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
    # In the build tree the include directories are source directories; in
    # the installed tree every public header is in include/lcdkit.
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    set(interface_dirs "")
    foreach(dir IN LISTS dirs)
        if(dir MATCHES "^\\$<")
            list(APPEND interface_dirs "${dir}")
        else()
            list(APPEND interface_dirs "$<BUILD_INTERFACE:${dir}>")
        endif()
    endforeach()
    list(APPEND interface_dirs "$<INSTALL_INTERFACE:${LCDKIT_INSTALL_INCLUDEDIR}>")
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${interface_dirs}"
                                               EXPORT_NAME ${name})
    install(TARGETS ${target} EXPORT lcdkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${ARG_HEADERS} DESTINATION ${LCDKIT_INSTALL_INCLUDEDIR})
endfunction()

lcdkit_install(lcdkit_fonts fonts HEADERS ${PROJECT_SOURCE_DIR}/lib/Fonts/fonts.h)
lcdkit_install(lcdkit_gui gui HEADERS ${PROJECT_SOURCE_DIR}/lib/GUI/GUI_Paint.h)
lcdkit_install(lcdkit_icons icons HEADERS ${PROJECT_SOURCE_DIR}/examples/image.h)
lcdkit_install(lcdkit_hw hw HEADERS ${PROJECT_SOURCE_DIR}/lib/Config/DEV_Config.h
    ${PROJECT_SOURCE_DIR}/lib/lcd/st7796.h ${PROJECT_SOURCE_DIR}/lib/lcd/ft6336u.h)
lcdkit_install(lcdkit_platform_sim platform_sim
    HEADERS ${PROJECT_SOURCE_DIR}/lib/platform/platform.h ${PROJECT_SOURCE_DIR}/lib/platform/sim/lcdsim.h)
lcdkit_install(lcdkit_platform_linux platform_linux HEADERS ${PROJECT_SOURCE_DIR}/lib/platform/platform.h)

install(EXPORT lcdkitTargets NAMESPACE lcdkit:: DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/lcdkitConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfig.cmake INSTALL_DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfigVersion.cmake
    DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})

# pkg-config: "-l" for each library that has an archive, in link order.
function(lcdkit_pc_libs out)
    set(libs "")
    foreach(target IN LISTS ARGN)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            string(APPEND libs " -l${target}")
        endif()
    endforeach()
    set(${out} "${libs}" PARENT_SCOPE)
endfunction()

# Relative, so that the tree can be installed under any prefix.
file(RELATIVE_PATH LCDKIT_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" LCDKIT_PC_PREFIX "${LCDKIT_PC_PREFIX}")
lcdkit_pc_libs(LCDKIT_PC_DRAWING_LIBS lcdkit_gui lcdkit_icons lcdkit_fonts)
lcdkit_pc_libs(LCDKIT_PC_SIM_LIBS lcdkit_hw lcdkit_platform_sim)
set(LCDKIT_PC_SIM_REQUIRES "")
if(LCDKIT_SIM_SDL2)
    set(LCDKIT_PC_SIM_REQUIRES " sdl2")  # the live window
endif()
lcdkit_pc_libs(LCDKIT_PC_LINUX_LIBS lcdkit_hw lcdkit_platform_linux)
foreach(pc lcdkit lcdkit-sim lcdkit-linux)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
