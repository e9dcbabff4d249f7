# Checks the user service and timer with systemd-analyze verify, the service
# running the binary just built and the manual page they name found in the
# source; any word from it, warning or error, fails. Runs in a home and
# runtime folder of its own, so the user's units stay out.
# cmake -DSYSTEMD_ANALYZE=... -DSOURCE_DIR=... -DWORK=... -DPROGRAM=... -P checkunits.cmake

foreach(var SYSTEMD_ANALYZE SOURCE_DIR WORK PROGRAM)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/runtime" "${WORK}/man/man1")
file(CHMOD "${WORK}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(TIVRA_UNIT_BINARY "${PROGRAM}")
configure_file("${SOURCE_DIR}/tivra-avvisi.service.in" "${WORK}/tivra-avvisi.service" @ONLY)
configure_file("${SOURCE_DIR}/tivra-avvisi.timer" "${WORK}/tivra-avvisi.timer" COPYONLY)
configure_file("${SOURCE_DIR}/tivra.1" "${WORK}/man/man1/tivra.1" COPYONLY)

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
            "HOME=${WORK}/home" "XDG_RUNTIME_DIR=${WORK}/runtime" "MANPATH=${WORK}/man"
            "${SYSTEMD_ANALYZE}" verify --user "${WORK}/tivra-avvisi.service" "${WORK}/tivra-avvisi.timer"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify (exit ${result}):\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
