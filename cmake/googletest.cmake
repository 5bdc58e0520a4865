# The system's GoogleTest with GoogleMock: its CMake package when installed,
# otherwise the Debian sources in /usr/src/googletest (always for a cross
# build, since the installed libraries are for the build machine). Never
# downloaded. Sets LCDKIT_GTEST_FOUND; without it the tests are left out, so
# that the libraries and examples build on a machine without the framework.
set(LCDKIT_GTEST_FOUND OFF)
set(LCDKIT_GTEST_INSTALL "sudo tools/install-deps.sh test (googletest libgtest-dev libgmock-dev)")
if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG QUIET)
endif()
if(TARGET GTest::gtest_main AND NOT TARGET GTest::gmock)
    # The package defines its gtest targets already: the sources cannot
    # stand in for the missing half.
    message(WARNING "GoogleTest is installed without GoogleMock (libgmock-dev): the tests are "
                    "not built. Install it with: ${LCDKIT_GTEST_INSTALL}")
    return()
endif()
if(NOT TARGET GTest::gtest_main)
    set(LCDKIT_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    if(NOT EXISTS "${LCDKIT_GTEST_SOURCE_DIR}/CMakeLists.txt")
        message(WARNING "GoogleTest not found: the tests are not built. "
                        "Install it with: ${LCDKIT_GTEST_INSTALL}")
        return()
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory("${LCDKIT_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # Recent sources define the namespaced names themselves.
    foreach(lib gtest gtest_main gmock)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
endif()
include(GoogleTest)
set(LCDKIT_GTEST_FOUND ON)
