# Writes the page's own files into the site folder after the game is linked
# (cmake -P, from web/web.cmake): index.html, the favicon, the app's icons and
# manifest, and the service worker with the name of this build, which is the
# version and a digest of every file it serves, so any new build replaces the
# old cache.
#   -DWEB_DIR= -DSITE_DIR= -DDATA_DIR= -DICON_DIR= -DVERSION= -DICON_SIZES=48,64,...
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
file(COPY ${WEB_DIR}/index.html DESTINATION ${SITE_DIR})
file(COPY_FILE ${DATA_DIR}/graphics/icon.png ${SITE_DIR}/favicon.png)
file(MAKE_DIRECTORY ${SITE_DIR}/icons)
set(files "./" index.html norvane.js norvane.wasm norvane.data favicon.png manifest.webmanifest)
set(icons "")
foreach(size ${ICON_SIZES})
  file(COPY_FILE ${ICON_DIR}/${size}x${size}.png ${SITE_DIR}/icons/${size}.png)
  list(APPEND files icons/${size}.png)
  if(icons)
    string(APPEND icons ",\n")
  endif()
  string(APPEND icons "    {\"src\": \"icons/${size}.png\", \"sizes\": \"${size}x${size}\", \"type\": \"image/png\", \"purpose\": \"any\"}")
endforeach()
file(WRITE ${SITE_DIR}/manifest.webmanifest "{
  \"name\": \"Norvane\",
  \"short_name\": \"Norvane\",
  \"description\": \"Penguins roll and drop through endless rows of ice; one to four players on one screen.\",
  \"start_url\": \"./\",
  \"scope\": \"./\",
  \"display\": \"fullscreen\",
  \"orientation\": \"landscape\",
  \"background_color\": \"#000000\",
  \"theme_color\": \"#081028\",
  \"icons\": [
${icons}
  ]
}
")
set(digest "")
foreach(f ${files})
  if(NOT f STREQUAL "./")
    file(SHA256 ${SITE_DIR}/${f} h)
    string(APPEND digest ${h})
  endif()
endforeach()
string(SHA256 digest "${digest}")
string(SUBSTRING ${digest} 0 16 digest)
set(quoted "")
foreach(f ${files})
  if(quoted)
    string(APPEND quoted ", ")
  endif()
  string(APPEND quoted "'${f}'")
endforeach()
file(READ ${WEB_DIR}/sw.js sw)
string(REPLACE "@NORVANE_BUILD@" "${VERSION}-${digest}" sw "${sw}")
string(REPLACE "@NORVANE_FILES@" "${quoted}" sw "${sw}")
file(WRITE ${SITE_DIR}/sw.js "${sw}")
