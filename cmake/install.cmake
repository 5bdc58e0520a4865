# Installation: the libraries, their public headers in include/lcdkit, a
# CMake package (find_package(lcdkit), targets lcdkit::<name>) and
# pkg-config files: lcdkit (drawing), lcdkit-sim and lcdkit-linux (the
# hardware stack on one backend each), and lcdkit-images and lcdkit-text
# when those are built. With LCDKIT_SHARED_LIBS also the shared libraries of
# cmake/shared.cmake, which lcdkit and lcdkit-linux then name.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LCDKIT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lcdkit)
set(LCDKIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/lcdkit)

# A C program is linked by the C compiler driver, which leaves out the C++
# runtime that the static libraries need: what the C++ driver adds beyond
# the C one (libstdc++ and libm with GCC).
set(LCDKIT_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM LCDKIT_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
if(BUILD_SHARED_LIBS)
    set(LCDKIT_STATIC OFF)
else()
    set(LCDKIT_STATIC ON)
endif()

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
    # The installed package's names in the build tree too, for add_subdirectory.
    add_library(lcdkit::${name} ALIAS ${target})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        target_link_libraries(${target} INTERFACE ${LCDKIT_CXX_RUNTIME})
    else()
        # Each finds the libraries it needs beside itself, under any prefix:
        # a program's RUNPATH serves its own dependencies only.
        set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                                   SOVERSION ${PROJECT_VERSION_MAJOR}
                                                   INSTALL_RPATH "$ORIGIN")
    endif()
    install(TARGETS ${target} EXPORT lcdkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${ARG_HEADERS} DESTINATION ${LCDKIT_INSTALL_INCLUDEDIR})
endfunction()

lcdkit_install(lcdkit_fonts fonts HEADERS ${PROJECT_SOURCE_DIR}/lib/Fonts/fonts.h)
lcdkit_install(lcdkit_gui gui HEADERS ${PROJECT_SOURCE_DIR}/lib/GUI/GUI_Paint.h ${PROJECT_SOURCE_DIR}/lib/GUI/GUI_BMP.h)
lcdkit_install(lcdkit_icons icons HEADERS ${PROJECT_SOURCE_DIR}/lib/icons/image.h)
lcdkit_install(lcdkit_hw hw HEADERS ${PROJECT_SOURCE_DIR}/lib/Config/DEV_Config.h
    ${PROJECT_SOURCE_DIR}/lib/lcd/st7796.h ${PROJECT_SOURCE_DIR}/lib/lcd/ft6336u.h)
lcdkit_install(lcdkit_touch touch HEADERS ${PROJECT_SOURCE_DIR}/lib/touch/touch_events.h
    ${PROJECT_SOURCE_DIR}/lib/touch/touch_paint.h ${PROJECT_SOURCE_DIR}/lib/touch/touch_gestures.h)
lcdkit_install(lcdkit_platform_sim platform_sim
    HEADERS ${PROJECT_SOURCE_DIR}/lib/platform/platform.h ${PROJECT_SOURCE_DIR}/lib/platform/platform_ext.h
    ${PROJECT_SOURCE_DIR}/lib/platform/sim/include/lcdsim.h ${PROJECT_SOURCE_DIR}/lib/platform/pi_bus.h)
lcdkit_install(lcdkit_platform_linux platform_linux HEADERS ${PROJECT_SOURCE_DIR}/lib/platform/platform.h
    ${PROJECT_SOURCE_DIR}/lib/platform/platform_ext.h)
lcdkit_install(lcdkit_platform_wiringpi_shim platform_wiringpi_shim
    HEADERS ${PROJECT_SOURCE_DIR}/lib/platform/platform_ext.h)
# The optional libraries, when their packages were found.
set(LCDKIT_HAS_IMAGES OFF)
set(LCDKIT_HAS_TEXT OFF)
if(TARGET lcdkit_images)
    set(LCDKIT_HAS_IMAGES ON)
    lcdkit_install(lcdkit_images images HEADERS ${PROJECT_SOURCE_DIR}/lib/images/GUI_Images.h)
endif()
if(TARGET lcdkit_text)
    set(LCDKIT_HAS_TEXT ON)
    lcdkit_install(lcdkit_text text HEADERS ${PROJECT_SOURCE_DIR}/lib/text/GUI_Text.h)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/shared.cmake)

install(EXPORT lcdkitTargets NAMESPACE lcdkit:: DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/lcdkitConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfig.cmake INSTALL_DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/lcdkitConfigVersion.cmake
    DESTINATION ${LCDKIT_INSTALL_CMAKEDIR})

# pkg-config: "-l" for each library, in link order.
function(lcdkit_pc_libs out)
    set(libs "")
    foreach(target IN LISTS ARGN)
        string(APPEND libs " -l${target}")
    endforeach()
    set(${out} "${libs}" PARENT_SCOPE)
endfunction()

# Relative, so that the tree can be installed under any prefix.
file(RELATIVE_PATH LCDKIT_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" LCDKIT_PC_PREFIX "${LCDKIT_PC_PREFIX}")
lcdkit_pc_libs(LCDKIT_PC_DRAWING_LIBS lcdkit_gui lcdkit_icons lcdkit_fonts)
lcdkit_pc_libs(LCDKIT_PC_SIM_LIBS lcdkit_touch lcdkit_hw lcdkit_platform_sim)
lcdkit_pc_libs(LCDKIT_PC_LINUX_LIBS lcdkit_touch lcdkit_hw lcdkit_platform_linux)
if(LCDKIT_SHARED_LIBS)
    # Programs link the shared libraries; the emulator stays static.
    lcdkit_pc_libs(LCDKIT_PC_DRAWING_LIBS lcdkit)
    lcdkit_pc_libs(LCDKIT_PC_LINUX_LIBS lcdkit-linux)
endif()
# What a static link needs beyond the libraries: the C++ runtime, threads,
# and the emulator's libpng. With no shared library installed to bring them
# it goes in Libs and Requires, so that plain pkg-config --libs links.
set(LCDKIT_PC_DRAWING_EXTRA "")
set(LCDKIT_PC_HW_EXTRA "")
set(LCDKIT_PC_SIM_REQUIRES "")
if(LCDKIT_STATIC)
    list(TRANSFORM LCDKIT_CXX_RUNTIME PREPEND "-l" OUTPUT_VARIABLE runtime)
    list(JOIN runtime " " runtime)
    set(LCDKIT_PC_DRAWING_EXTRA " ${runtime}")
    set(LCDKIT_PC_HW_EXTRA " -pthread ${runtime}")
    set(LCDKIT_PC_SIM_REQUIRES ", libpng")
    if(LCDKIT_SIM_SDL2)
        string(APPEND LCDKIT_PC_SIM_REQUIRES ", sdl2")  # the live window
    endif()
    if(LCDKIT_SIM_X11)
        string(APPEND LCDKIT_PC_SIM_REQUIRES ", x11")
    endif()
endif()
# lcdkit-images and lcdkit-text: the package's own libraries after the
# drawing ones; static, the libraries they call are the program's to link.
set(LCDKIT_PC_IMAGES_REQUIRES "libpng, libjpeg")
set(LCDKIT_PC_TEXT_REQUIRES "freetype2, harfbuzz, fribidi")
set(pc_files lcdkit lcdkit-sim lcdkit-linux)
foreach(optional IN ITEMS images text)
    string(TOUPPER ${optional} upper)
    if(LCDKIT_HAS_${upper})
        list(APPEND pc_files lcdkit-${optional})
        if(LCDKIT_STATIC)
            set(LCDKIT_PC_${upper}_PUBLIC ", ${LCDKIT_PC_${upper}_REQUIRES}")
            set(LCDKIT_PC_${upper}_PRIVATE "")
        else()
            set(LCDKIT_PC_${upper}_PUBLIC "")
            set(LCDKIT_PC_${upper}_PRIVATE "${LCDKIT_PC_${upper}_REQUIRES}")
        endif()
    endif()
endforeach()
foreach(pc IN LISTS pc_files)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
