# cmake -P: installs lcdkit as LIBRARY_TYPE (static or shared) into
# WORK_DIR/prefix, builds the consumer projects against that tree alone (with
# the build's toolchain) and runs their programs through RUN_PREFIX,
# comparing standard output and exit status. The build in BUILD_DIR is
# installed when it is of that type (BUILD_SHARED: ON or OFF); otherwise
# SOURCE_DIR's libraries are built again as that type, without the tests,
# examples and Python package. SANITIZE names the sanitizers the libraries
# were built with. HAS_TEXT_AND_IMAGES: the optional libraries were built,
# and their programs run too.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
    endif()
endfunction()

function(expect program status stdout)
    separate_arguments(prefix UNIX_COMMAND "${RUN_PREFIX}")
    # Compared in hex: reading text would drop the carriage returns.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LCDSIM_RUN_MS=0 ${prefix} ${WORK_DIR}/${program} ${ARGN}
                    RESULT_VARIABLE rc OUTPUT_FILE ${WORK_DIR}/${program}.out ERROR_VARIABLE err)
    file(READ ${WORK_DIR}/${program}.out out HEX)
    string(HEX "${stdout}" expected)
    if(NOT rc STREQUAL status OR NOT out STREQUAL expected)
        message(FATAL_ERROR "${program}: status ${rc} (expected ${status}), output in hex\n${out}\nexpected\n${expected}\n"
                            "standard error:\n${err}")
    endif()
    message(STATUS "${program}: ok")
endfunction()

set(toolchain -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN)
    list(APPEND toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

if(LIBRARY_TYPE STREQUAL "shared")
    set(shared ON)
    set(static OFF)
else()
    set(shared OFF)
    set(static ON)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
if(shared STREQUAL BUILD_SHARED)
    set(installed ${BUILD_DIR})
else()
    set(installed ${WORK_DIR}/lcdkit)
    run("configuring lcdkit as ${LIBRARY_TYPE} libraries" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${installed}
        ${toolchain} -DBUILD_SHARED_LIBS=${shared} -DLCDKIT_BUILD_TESTS=OFF
        -DLCDKIT_BUILD_EXAMPLES=OFF -DLCDKIT_BUILD_PYTHON=OFF
        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DLCDKIT_SANITIZE=${SANITIZE}")
    run("building lcdkit as ${LIBRARY_TYPE} libraries" ${CMAKE_COMMAND} --build ${installed} --parallel 4)
endif()
run("install" ${CMAKE_COMMAND} --install ${installed} --prefix ${prefix})

# Only the libraries of the chosen type are installed; the shared ones under
# their versioned names, which programs load them by.
if(shared)
    set(wanted liblcdkit_gui.so.0)
    set(unwanted liblcdkit_*.a)
else()
    set(wanted liblcdkit_gui.a)
    set(unwanted liblcdkit_*.so*)
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false ${prefix}/${wanted})
file(GLOB_RECURSE wrong LIST_DIRECTORIES false ${prefix}/${unwanted})
if(NOT found OR wrong)
    message(FATAL_ERROR "a ${LIBRARY_TYPE} install lacks ${wanted} or holds ${wrong}")
endif()

set(configure ${toolchain} -DCMAKE_PREFIX_PATH=${prefix} -DLCDKIT_STATIC=${static})
# Libraries built with a sanitizer need its runtime in every program.
if(SANITIZE)
    list(APPEND configure -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
foreach(consumer consumer_c consumer_cxx)
    run("configuring ${consumer}" ${CMAKE_COMMAND} -S ${CONSUMER_DIR}/${consumer} -B ${WORK_DIR}/${consumer}
        ${configure})
    run("building ${consumer}" ${CMAKE_COMMAND} --build ${WORK_DIR}/${consumer})
endforeach()

set(started "Debug : set wiringPi lib success  !!! \r\nWIRINGPI I2C Device\r\n")
foreach(program draw_cmake draw_pc)
    set(bmp ${WORK_DIR}/${program}.bmp)
    set(read "open:${bmp} \nbBitCount=24 \nbmp 0: f800 ffff 001f 07e0\n")
    expect(consumer_c/${program} 0 "${read}Font48 28x48 'A': as its table\n${started}cleared\n" ${bmp})
endforeach()
expect(consumer_cxx/panel_cxx 0 "${started}f800 f800 0400\n")
if(HAS_TEXT_AND_IMAGES)
    set(missing "Debug : Cann't open the file!\n")
    foreach(program text_images_cmake text_images_pc)
        expect(consumer_c/${program} 0
            "text: advance as measured 1, inked 1\n${missing}png 1\n${missing}jpeg 1\n"
            /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
    endforeach()
endif()
# On a Pi this would drive the real header.
file(GLOB header_chips /dev/gpiochip*)
if(NOT header_chips)
    expect(consumer_c/start_linux_c 1 "Debug : set wiringPi lib failed\t!!! \r\n")
endif()
