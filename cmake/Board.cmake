# SPDX-License-Identifier: GPL-3.0-or-later
# The department's board page (board/): our page and script, with the
# browser bundle of MQTT.js and its licence, assembled in build/board/ (what
# the tests' broker serves) and installed to share/kv7300/board/. MQTT.js
# comes from the npm registry, pinned with its integrity hashes by
# board/package-lock.json; npm ci puts it into board/node_modules (never
# committed), without running any package's install scripts.
set(KV_BOARD_SOURCE ${PROJECT_SOURCE_DIR}/board)
set(KV_BOARD_DIR ${CMAKE_BINARY_DIR}/board)
set(KV_MQTTJS ${KV_BOARD_SOURCE}/node_modules/mqtt)
set(KV_NPM_STAMP ${KV_BOARD_SOURCE}/node_modules/.package-lock.json)

find_program(KV_NPM npm)
if(KV_NPM)
    set(KV_NPM_INSTALL ${KV_NPM} ci --no-audit --no-fund --ignore-scripts)
else()
    set(KV_NPM_INSTALL ${CMAKE_COMMAND} -E echo
        "The board needs MQTT.js from npm: install npm (scripts/install-deps.sh does) and build again" COMMAND false)
endif()
add_custom_command(OUTPUT ${KV_NPM_STAMP} ${KV_MQTTJS}/dist/mqtt.min.js ${KV_MQTTJS}/LICENSE.md
    COMMAND ${KV_NPM_INSTALL}
    WORKING_DIRECTORY ${KV_BOARD_SOURCE}
    DEPENDS ${KV_BOARD_SOURCE}/package.json ${KV_BOARD_SOURCE}/package-lock.json
    COMMENT "Installing MQTT.js for the board (npm ci)"
    VERBATIM)

set(KV_BOARD_FILES)
foreach(pair "index.html:${KV_BOARD_SOURCE}/index.html" "board.js:${KV_BOARD_SOURCE}/board.js"
             "mqtt.min.js:${KV_MQTTJS}/dist/mqtt.min.js" "mqtt.js-LICENSE.md:${KV_MQTTJS}/LICENSE.md")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 from)
    add_custom_command(OUTPUT ${KV_BOARD_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${from} ${KV_BOARD_DIR}/${name}
        DEPENDS ${from}
        VERBATIM)
    list(APPEND KV_BOARD_FILES ${KV_BOARD_DIR}/${name})
endforeach()
add_custom_target(kv7300-board ALL DEPENDS ${KV_BOARD_FILES})
