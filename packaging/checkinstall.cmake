# Installs the build into a scratch prefix and checks that the desktop finds
# what it looks for: the program on the path, the desktop entry, the metadata,
# an icon of the right size in each hicolor folder, the manual and the docs,
# the autostart entry in the system's folder for it, and the user service and
# timer that give the same reminders every morning.
# cmake -DBUILD_DIR=... -DSTAGE=... -DAPP_ID=... -DBINARY=... -DICON_SIZES=16;32 -DAUTOSTART_DIR=...
#       -DUSER_UNIT_DIR=lib/systemd/user -P checkinstall.cmake

foreach(var BUILD_DIR STAGE APP_ID BINARY ICON_SIZES AUTOSTART_DIR USER_UNIT_DIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
# Through DESTDIR, so that the files installed outside the prefix (under
# /etc) land in the stage too.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(usr "${STAGE}/usr")
set(failures)

set(expected
    "bin/${BINARY}"
    "share/applications/${APP_ID}.desktop"
    "share/metainfo/${APP_ID}.metainfo.xml"
    "share/icons/hicolor/scalable/apps/${APP_ID}.svg"
    "share/man/man1/${BINARY}.1.gz"
    "share/doc/tivra/copyright"
    "share/doc/tivra/changelog.gz"
    "${USER_UNIT_DIR}/tivra-avvisi.service"
    "${USER_UNIT_DIR}/tivra-avvisi.timer")
foreach(size IN LISTS ICON_SIZES)
    list(APPEND expected "share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${usr}/${path}")
        string(APPEND failures "\n  missing ${path}")
    endif()
endforeach()
set(autostart "${STAGE}${AUTOSTART_DIR}/tivra-avvisi.desktop")
if(NOT EXISTS "${autostart}")
    string(APPEND failures "\n  missing ${AUTOSTART_DIR}/tivra-avvisi.desktop")
endif()

# The login entry and the morning service run one command, the installed one.
if(EXISTS "${autostart}")
    file(STRINGS "${autostart}" exec REGEX "^Exec=")
    if(NOT exec STREQUAL "Exec=${BINARY} --avvisi")
        string(APPEND failures "\n  ${AUTOSTART_DIR}/tivra-avvisi.desktop runs '${exec}'")
    endif()
endif()
set(service "${usr}/${USER_UNIT_DIR}/tivra-avvisi.service")
if(EXISTS "${service}")
    file(STRINGS "${service}" exec REGEX "^ExecStart=")
    if(NOT exec STREQUAL "ExecStart=/usr/bin/${BINARY} --avvisi")
        string(APPEND failures "\n  ${USER_UNIT_DIR}/tivra-avvisi.service runs '${exec}'")
    endif()
endif()

if(EXISTS "${usr}/bin/${BINARY}")
    execute_process(COMMAND test -x "${usr}/bin/${BINARY}" RESULT_VARIABLE not_executable)
    if(not_executable)
        string(APPEND failures "\n  bin/${BINARY} is not executable")
    endif()
endif()

# A PNG's width and height are the two big-endian words after its IHDR tag.
foreach(size IN LISTS ICON_SIZES)
    set(png "${usr}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
    if(NOT EXISTS "${png}")
        continue()
    endif()
    file(READ "${png}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 24 8 tag)
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT tag STREQUAL "49484452" OR NOT width EQUAL size OR NOT height EQUAL size)
        string(APPEND failures "\n  ${size}x${size}/apps/${APP_ID}.png is not a ${size}x${size} PNG (${width}x${height})")
    endif()
endforeach()

# Files written compressed start with the gzip magic bytes.
foreach(path "share/man/man1/${BINARY}.1.gz" "share/doc/tivra/changelog.gz")
    if(EXISTS "${usr}/${path}")
        file(READ "${usr}/${path}" magic LIMIT 2 HEX)
        if(NOT magic STREQUAL "1f8b")
            string(APPEND failures "\n  ${path} is not gzip data")
        endif()
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "Installed tree under ${usr} is wrong:${failures}")
endif()
file(REMOVE_RECURSE "${STAGE}")
