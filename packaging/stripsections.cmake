# Run by CPack on the staged files before they are packed: the binaries are
# already stripped of symbols, and this also drops the compiler's .comment
# and .note sections, as Debian's own packaging tools do.

file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(binary IN LISTS binaries)
    execute_process(
        COMMAND "${CPACK_TIVRA_STRIP}" --remove-section=.comment --remove-section=.note "${binary}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "strip failed on ${binary}")
    endif()
endforeach()
