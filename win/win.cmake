# The Windows build of the norvane target (included by the top CMakeLists.txt
# when configured with win/mingw64.cmake; win.sh does that): a static
# norvane.exe for the GUI subsystem with the game's icon and version
# information, data/ beside it, and the zip a player downloads.

set(NORVANE_DATA_DIR "" CACHE PATH "The data/ folder of a desktop build, copied beside the exe")
set(NORVANE_ICON_DIR "" CACHE PATH "The icons/ folder of a desktop build, made into the exe's icon")
set(NORVANE_LICENCE_DIR "" CACHE PATH "The libraries' notices (licences/ of the prefix scripts/deps.sh made)")
if(NOT EXISTS "${NORVANE_DATA_DIR}/graphics/icon.png")
  message(FATAL_ERROR "NORVANE_DATA_DIR must name a generated data/ folder (got '${NORVANE_DATA_DIR}')")
endif()
if(NOT EXISTS "${NORVANE_ICON_DIR}/256x256.png")
  message(FATAL_ERROR "NORVANE_ICON_DIR must name a generated icons/ folder (got '${NORVANE_ICON_DIR}')")
endif()
if(NOT EXISTS "${NORVANE_LICENCE_DIR}/libsdl2.txt")
  message(FATAL_ERROR "NORVANE_LICENCE_DIR must name the libraries' licences/ folder (got '${NORVANE_LICENCE_DIR}')")
endif()

# The mixer's Ogg decoder, which its static package does not pass on.
target_link_libraries(norvane_core PUBLIC Vorbis::vorbisfile)
# Everything static, the compiler's runtime too: the exe and the test
# programs import only Windows' own DLLs.
target_link_options(norvane_core INTERFACE -static)

# SDL2main's WinMain calls the game's main.
target_link_libraries(norvane PRIVATE SDL2::SDL2main)
set_target_properties(norvane PROPERTIES WIN32_EXECUTABLE ON)

# The icon in every size the desktop build draws, and the version information.
find_program(NORVANE_CONVERT convert REQUIRED)
set(icon_pngs)
foreach(size ${NORVANE_ICON_SIZES})
  list(APPEND icon_pngs ${NORVANE_ICON_DIR}/${size}x${size}.png)
endforeach()
set(NORVANE_ICO ${CMAKE_BINARY_DIR}/norvane.ico)
add_custom_command(OUTPUT ${NORVANE_ICO}
  COMMAND ${NORVANE_CONVERT} ${icon_pngs} ${NORVANE_ICO}
  DEPENDS ${icon_pngs}
  COMMENT "Making the exe's icon")
set(NORVANE_RC ${CMAKE_BINARY_DIR}/norvane.rc)
configure_file(${CMAKE_SOURCE_DIR}/win/norvane.rc.in ${NORVANE_RC} @ONLY)
target_sources(norvane PRIVATE ${NORVANE_RC})
set_source_files_properties(${NORVANE_RC} PROPERTIES OBJECT_DEPENDS ${NORVANE_ICO})

# data/ beside the exe, where the game looks for it.
add_custom_command(TARGET norvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${NORVANE_DATA_DIR} $<TARGET_FILE_DIR:norvane>/data)

# The zip: Norvane/norvane.exe (stripped), Norvane/data/, Norvane/licences/.
find_program(NORVANE_STRIP x86_64-w64-mingw32-strip REQUIRED)
set(NORVANE_ZIP ${CMAKE_BINARY_DIR}/Norvane-${PROJECT_VERSION}-windows-x64.zip)
set(stage ${CMAKE_BINARY_DIR}/zip)
file(GLOB_RECURSE NORVANE_DATA_FILES CONFIGURE_DEPENDS ${NORVANE_DATA_DIR}/*)
file(GLOB NORVANE_LICENCE_FILES CONFIGURE_DEPENDS ${NORVANE_LICENCE_DIR}/*)
add_custom_command(OUTPUT ${NORVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/Norvane/licences
  COMMAND ${NORVANE_STRIP} -o ${stage}/Norvane/norvane.exe $<TARGET_FILE:norvane>
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${NORVANE_DATA_DIR} ${stage}/Norvane/data
  COMMAND ${CMAKE_COMMAND} -E copy ${NORVANE_LICENCE_FILES} ${stage}/Norvane/licences/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${stage}/Norvane/licences/norvane.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${NORVANE_DATA_DIR}/FONT-LICENSE.txt ${stage}/Norvane/licences/font.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NORVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${NORVANE_ZIP} --format=zip Norvane
  DEPENDS norvane ${NORVANE_DATA_FILES} ${NORVANE_LICENCE_FILES} ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${NORVANE_ZIP}")
add_custom_target(norvane_zip ALL DEPENDS ${NORVANE_ZIP})
