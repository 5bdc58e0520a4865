# cmake -P: configures APP_DIR in a fresh WORK_DIR with lcdkit from LCDKIT_SOURCE_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${APP_DIR} -B ${WORK_DIR} -DLCDKIT_SOURCE_DIR=${LCDKIT_SOURCE_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring a project with lcdkit as a subproject failed (${rc}):\n${out}")
endif()
