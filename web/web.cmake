# The browser build of the norvane target (included by the top CMakeLists.txt
# when configured with emcmake; web.sh does that). The page goes to one
# self-contained folder: index.html, norvane.js, norvane.wasm, norvane.data,
# the favicon, the app's manifest and icons and its service worker, for any
# static web server.

set(NORVANE_DATA_DIR "" CACHE PATH "The data/ folder of a desktop build, packed into the page")
if(NOT EXISTS "${NORVANE_DATA_DIR}/graphics/icon.png")
  message(FATAL_ERROR "NORVANE_DATA_DIR must name a generated data/ folder (got '${NORVANE_DATA_DIR}')")
endif()

# The mixer's Ogg decoder, which its static package does not pass on.
target_link_libraries(norvane PRIVATE Vorbis::vorbisfile)

set(NORVANE_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(NORVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)

# emcc's JS optimiser needs Debian's acorn, which lives outside node's own
# search path; so a plain "cmake --build" links too.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# What the browser tests read of the running page, and what the page calls
# for rooms (its code field, a #join= link).
target_sources(norvane PRIVATE ${NORVANE_WEB_DIR}/test_state.cpp ${NORVANE_WEB_DIR}/page_room.cpp)

set_target_properties(norvane PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${NORVANE_SITE_DIR})
target_link_options(norvane PRIVATE
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  "SHELL:--preload-file ${NORVANE_DATA_DIR}@/data"
  "SHELL:--pre-js ${NORVANE_WEB_DIR}/pre.js"
  # Normally added by the SDL port, which this build does not use (a file,
  # as the names begin with a dollar sign).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${NORVANE_WEB_DIR}/default_funcs.json
  "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"UTF8ToString\",\"ccall\"]"
  # Rooms: the relay's WebSocket through emscripten's own API, the data
  # channels in the page's script (src/net_web.cpp).
  -lwebsocket.js
  "SHELL:--js-library ${NORVANE_WEB_DIR}/net_web.js")
set_property(TARGET norvane APPEND PROPERTY LINK_DEPENDS ${NORVANE_WEB_DIR}/pre.js ${NORVANE_WEB_DIR}/default_funcs.json
  ${NORVANE_WEB_DIR}/net_web.js)
# The page runs on the browser's animation frames. For measuring against (web/bench.sh):
# the game's own loop with its 1 ms sleeps, each sleep handing the browser its turn.
option(NORVANE_WEB_OWN_LOOP "The game's own frame loop through ASYNCIFY, for measuring against" OFF)
if(NORVANE_WEB_OWN_LOOP)
  target_link_options(norvane PRIVATE -sASYNCIFY)
  target_compile_definitions(norvane_core PRIVATE NORVANE_WEB_OWN_LOOP)
endif()

# The data is packed at link time: relink when any of it changes.
file(GLOB_RECURSE NORVANE_DATA_FILES CONFIGURE_DEPENDS ${NORVANE_DATA_DIR}/*)
set_property(TARGET norvane APPEND PROPERTY LINK_DEPENDS ${NORVANE_DATA_FILES})

# The app's icons are the desktop's, drawn by the generator beside data/.
set(NORVANE_ICON_DIR "${NORVANE_DATA_DIR}/../icons" CACHE PATH "The icons/ folder of a desktop build")
set(NORVANE_WEB_ICON_SIZES 48 64 128 256)
string(REPLACE ";" "," NORVANE_WEB_ICON_LIST "${NORVANE_WEB_ICON_SIZES}")
add_custom_command(TARGET norvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${NORVANE_WEB_DIR} -DSITE_DIR=${NORVANE_SITE_DIR}
    -DDATA_DIR=${NORVANE_DATA_DIR} -DICON_DIR=${NORVANE_ICON_DIR} -DVERSION=${PROJECT_VERSION}
    -DICON_SIZES=${NORVANE_WEB_ICON_LIST} -P ${NORVANE_WEB_DIR}/site.cmake
  COMMENT "Writing the page into ${NORVANE_SITE_DIR}")
set_property(TARGET norvane APPEND PROPERTY LINK_DEPENDS
  ${NORVANE_WEB_DIR}/index.html ${NORVANE_WEB_DIR}/sw.js ${NORVANE_WEB_DIR}/site.cmake)
