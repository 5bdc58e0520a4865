# cmake -P: installs the build into WORK_DIR/prefix, builds the consumer
# project against it (with the build's toolchain) and runs its programs
# through RUN_PREFIX, comparing standard output and exit status. SANITIZE
# names the sanitizers the libraries were built with.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
    endif()
endfunction()

function(expect program status stdout)
    separate_arguments(prefix UNIX_COMMAND "${RUN_PREFIX}")
    # Compared in hex: reading text would drop the carriage returns.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LCDSIM_RUN_MS=0 ${prefix} ${WORK_DIR}/build/${program}
                    RESULT_VARIABLE rc OUTPUT_FILE ${WORK_DIR}/${program}.out ERROR_VARIABLE err)
    file(READ ${WORK_DIR}/${program}.out out HEX)
    string(HEX "${stdout}" expected)
    if(NOT rc STREQUAL status OR NOT out STREQUAL expected)
        message(FATAL_ERROR "${program}: status ${rc} (expected ${status}), output in hex\n${out}\nexpected\n${expected}\n"
                            "standard error:\n${err}")
    endif()
    message(STATUS "${program}: ok")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
set(configure -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
              -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
# Libraries built with a sanitizer need its runtime in every program.
if(SANITIZE)
    list(APPEND configure -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
run("configuring the consumer" ${CMAKE_COMMAND} ${configure})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(started "Debug : set wiringPi lib success  !!! \r\nWIRINGPI I2C Device\r\n")
expect(draw_c 0 "f800 001f\n${started}cleared\n")
expect(panel_cxx 0 "${started}f800 f800 0400\n")
# On a Pi this would drive the real header.
file(GLOB header_chips /dev/gpiochip*)
if(NOT header_chips)
    expect(start_linux_c 1 "Debug : set wiringPi lib failed\t!!! \r\n")
endif()
