# Checks that the files describing Tivra to the desktop and to Debian agree
# with each other and with the program's version.
# cmake -DSOURCE_DIR=... -DAPP_ID=... -DBINARY=... -DVERSION=... -P checkmetadata.cmake

foreach(var SOURCE_DIR APP_ID BINARY VERSION)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(failures)

# check(<what> <found> <expected>)
function(check what found expected)
    if(NOT "${found}" STREQUAL "${expected}")
        set(failures "${failures}\n  ${what}: found '${found}', expected '${expected}'" PARENT_SCOPE)
    endif()
endfunction()

# The first capture of <regex> in <text>, or "(missing)".
function(first_match out regex text)
    if("${text}" MATCHES "${regex}")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "(missing)" PARENT_SCOPE)
    endif()
endfunction()

file(READ "${SOURCE_DIR}/${APP_ID}.desktop" desktop)
file(READ "${SOURCE_DIR}/${APP_ID}.metainfo.xml" metainfo)
file(READ "${SOURCE_DIR}/changelog" changelog)
file(READ "${SOURCE_DIR}/tivra.1" manpage)

first_match(exec "\nExec=([^ \n]+)" "${desktop}")
check("desktop entry Exec" "${exec}" "${BINARY}")
first_match(icon "\nIcon=([^\n]*)" "${desktop}")
check("desktop entry Icon" "${icon}" "${APP_ID}")
if(NOT EXISTS "${SOURCE_DIR}/icons/tivra.svg")
    string(APPEND failures "\n  icons/tivra.svg is missing")
endif()

file(READ "${SOURCE_DIR}/tivra-avvisi.desktop" autostart)
first_match(autostart_exec "\nExec=([^\n]*)" "${autostart}")
check("autostart entry Exec" "${autostart_exec}" "${BINARY} --avvisi")
first_match(autostart_enabled "\nX-GNOME-Autostart-enabled=([^\n]*)" "${autostart}")
check("autostart entry X-GNOME-Autostart-enabled" "${autostart_enabled}" "true")
first_match(autostart_icon "\nIcon=([^\n]*)" "${autostart}")
check("autostart entry Icon" "${autostart_icon}" "${APP_ID}")

first_match(id "<id>([^<]*)</id>" "${metainfo}")
check("metainfo id" "${id}" "${APP_ID}")
first_match(launchable "<launchable type=\"desktop-id\">([^<]*)</launchable>" "${metainfo}")
check("metainfo launchable" "${launchable}" "${APP_ID}.desktop")
first_match(provided "<binary>([^<]*)</binary>" "${metainfo}")
check("metainfo provided binary" "${provided}" "${BINARY}")
# Releases are listed newest first.
first_match(release "<release [^>]*version=\"([^\"]*)\"" "${metainfo}")
check("metainfo newest release" "${release}" "${VERSION}")

first_match(logged "^tivra \\(([^)]*)\\)" "${changelog}")
check("changelog newest entry" "${logged}" "${VERSION}")

first_match(manversion "\\.TH [^\n]*\"Tivra ([^\"]*)\"" "${manpage}")
check("manual page version" "${manversion}" "${VERSION}")

if(failures)
    message(FATAL_ERROR "Packaging files disagree:${failures}")
endif()
