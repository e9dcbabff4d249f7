# Fails when a file of src/ includes a header of a layer it must not reach.
# The layers include one way: app -> window -> printing -> data and
# app -> cli -> calendar -> data.
cmake_minimum_required(VERSION 3.25)

set(allowed_data data)
set(allowed_printing printing data)
set(allowed_window window printing data)
set(allowed_calendar calendar data)
set(allowed_cli cli calendar data)
set(allowed_app app window printing cli calendar data)
set(layers data printing window calendar cli app)

set(faults "")
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" target "${line}")
            if(target IN_LIST layers AND NOT target IN_LIST allowed_${layer})
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
                string(APPEND faults "  ${shown}: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the direction of the layers:\n${faults}")
endif()
message(STATUS "Every include follows the direction of the layers.")
