# The Windows build's tests (included by tests/CMakeLists.txt), each program
# cross-built and run once through Wine (CMAKE_CROSSCOMPILING_EMULATOR): a
# program at a time, as starting Wine costs more than most programs' tests.
# Then the zip's exe, unpacked elsewhere, in a real window under Xvfb.
#
# Left out, as they cannot run there:
# - test_score_file and test_startup run their cases in children made by
#   fork(), as another user, over links, FIFOs and file modes; the Windows
#   store is tested by test_high_score (its table and file through the real
#   store) and end to end.
# - test_frame_clock replaces SDL_GetTicks and SDL_Delay with its own, which a
#   static SDL does not allow (the symbols are defined twice).
# - test_online: its machines are children made by fork(). Windows' online
#   play is tested against Linux's instead (win_online_* below), and the
#   lockstep over ENet on loopback (test_net) runs there too.
set(NORVANE_WIN_LEFT_OUT test_score_file test_startup test_frame_clock test_online)

# The POSIX calls the tests use, in Windows' names; SDL's WinMain is the
# game's, the test programs have main of their own; M_PI.
foreach(lib norvane_harness norvane_test_main)
  target_compile_options(${lib} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/win_shim.h)
  target_compile_definitions(${lib} PUBLIC SDL_MAIN_HANDLED _USE_MATH_DEFINES)
endforeach()

# One Wine prefix for the tests, made once in the build tree (wineboot);
# WINEDEBUG off, as Wine's own messages would drown the tests' output.
set(NORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(NORVANE_WINE_ENV WINEPREFIX=${NORVANE_WINEPREFIX} WINEDEBUG=-all)
add_test(NAME wine_prefix
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/wine_prefix.sh ${NORVANE_WINEPREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

# And the Windows side's own tests (the score file's system calls there).
file(GLOB NORVANE_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/test_*.cpp)
set(NORVANE_WIN_UNIT_TESTS)
foreach(src ${NORVANE_TEST_SOURCES} ${NORVANE_WIN_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(name IN_LIST NORVANE_WIN_LEFT_OUT)
    continue()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE norvane_test_main)
  target_compile_options(${name} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/win_shim.h)
  target_compile_definitions(${name} PRIVATE
    NORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    NORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NORVANE_BINARY="$<TARGET_FILE:norvane>")
  add_dependencies(${name} norvane)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${NORVANE_WINE_ENV}" TIMEOUT 300 LABELS wine)
  list(APPEND NORVANE_WIN_UNIT_TESTS ${name})
endforeach()

# What the zip promises: only Windows' own DLLs imported.
add_test(NAME win_static COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/win_static.sh
  ${CMAKE_BINARY_DIR}/Norvane-${PROJECT_VERSION}-windows-x64.zip ${CMAKE_BINARY_DIR}/test-output)
set_tests_properties(win_static PROPERTIES TIMEOUT 120 LABELS wine)

# A Windows machine and a Linux one play rounds together over loopback, each
# the scripted machine (online_player) of its own build, once with either
# hosting: the same state and the same score lines at the same frame. The
# Linux player is the desktop tree's (build/, which ./test.sh builds first
# and win.sh --test brings up to date); without it the test is skipped.
set(NORVANE_LINUX_ONLINE_PLAYER ${CMAKE_SOURCE_DIR}/build/tests/online_player)
foreach(host windows linux)
  add_test(NAME win_online_${host}_hosts COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/online_with_linux.sh
    $<TARGET_FILE:online_player> ${NORVANE_LINUX_ONLINE_PLAYER} ${CMAKE_BINARY_DIR}/test-output/win_online_${host}_hosts
    ${host})
  set_tests_properties(win_online_${host}_hosts PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${NORVANE_WINE_ENV}" TIMEOUT 300 LABELS wine SKIP_RETURN_CODE 77)
  list(APPEND NORVANE_WIN_UNIT_TESTS win_online_${host}_hosts)
endforeach()

# And in a room of the relay (the desktop tree's norvane-relay) with two
# Linux machines, once with the Windows machine hosting the room and once
# with it joining the code: the same state and score lines on all three.
set(NORVANE_LINUX_RELAY ${CMAKE_SOURCE_DIR}/build/relay/norvane-relay)
foreach(host windows linux)
  add_test(NAME win_room_${host}_hosts COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win/rooms_with_linux.sh
    $<TARGET_FILE:online_player> ${NORVANE_LINUX_ONLINE_PLAYER} ${NORVANE_LINUX_RELAY}
    ${CMAKE_BINARY_DIR}/test-output/win_room_${host}_hosts ${host})
  set_tests_properties(win_room_${host}_hosts PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${NORVANE_WINE_ENV}" TIMEOUT 300 LABELS wine SKIP_RETURN_CODE 77)
  list(APPEND NORVANE_WIN_UNIT_TESTS win_room_${host}_hosts)
endforeach()

# The end-to-end runs come after the test programs: a Wine server that a
# program started without a display cannot open the next one's window, so
# they wait for it to end first.
file(GLOB NORVANE_WIN_E2E_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/e2e_*.sh)
foreach(script ${NORVANE_WIN_E2E_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME win_${name} COMMAND bash ${script}
    ${CMAKE_BINARY_DIR}/Norvane-${PROJECT_VERSION}-windows-x64.zip ${CMAKE_BINARY_DIR}/test-output)
  set_tests_properties(win_${name} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${NORVANE_WINE_ENV}" DEPENDS "${NORVANE_WIN_UNIT_TESTS}"
    RESOURCE_LOCK wine_display TIMEOUT 300 LABELS wine)
endforeach()
