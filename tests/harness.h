// harness -- what every test needs: headless SDL, a 320 by 240 canvas that can
// be read back, injected keys and virtual controllers, and scenes stepped
// frame by frame without waiting on the clock.
#pragma once
#include "input.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <chipmunk/chipmunk.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Dummy video and audio drivers, the software renderer, controllers read
// without window focus (the dummy window never has it). Before any SDL_Init.
void HarnessHeadless(void);
// The game's own drawing path for benchmarks: the renderer SDL picks for the
// window (with its render batching), the dummy video driver unless
// SDL_VIDEODRIVER names another (x11 under Xvfb), dummy audio. Before any SDL_Init.
void HarnessWindowed(void);

// Where the build keeps the data folder and the game binary.
const char* HarnessBuildDir(void);
const char* HarnessBinaryPath(void);
// A file name inside the build's test-output folder (screenshots, logs).
std::string HarnessOutputPath(const std::string& name);
// A fresh empty folder under TMPDIR (or /tmp when it is not set), for HOME or
// a scratch data folder. Every test program removes its folders again when
// each test ends (pass or fail) and at exit.
std::string HarnessTempDir(void);
// Removes every folder HarnessTempDir made so far in this process.
void HarnessTempDirsRemove(void);

// Whole files as bytes; a missing file reads as "".
std::string HarnessReadFile(const std::string& path);
void HarnessWriteFile(const std::string& path, const std::string& text);
// The lines of a text, without their line breaks.
std::vector<std::string> HarnessLines(const std::string& text);

// How many shapes hang on a body, and how many the game's world holds.
int HarnessShapeCount(cpBody* body);
int HarnessWorldShapeCount(void);

// The bare media layer with no game assets: SDL (video, audio, joystick) on
// the dummy drivers, the global Window and Renderer with the 320 by 240 logical
// size, the font and image libraries, the mixer, and the canvas as the render
// target. For module tests that draw or play sounds themselves.
void HarnessMediaOpen(void);
void HarnessMediaClose(void);

// Silence in the mixer's format (44100 Hz, 16-bit, stereo) lasting seconds,
// for a test that counts or times plays. The chunk owns its samples:
// Mix_FreeChunk frees both. Null when the mixer refused it.
Mix_Chunk* HarnessSilentChunk(int seconds);
// A w by h texture of one ARGB8888 colour on the global Renderer, standing in
// for a generated picture. The caller destroys it. Null when SDL refused it.
SDL_Texture* HarnessSolidTexture(int w, int h, uint32_t argb);

// The real start-up on the generated data (working directory = the build
// folder, HOME = a fresh temporary folder unless home is given), then the
// canvas as the render target. joysticks virtual controllers are attached
// first so that start-up opens them. False when start-up failed.
bool HarnessGameStart(int joysticks = 0, const char* home = nullptr);
// Finalize, and the working directory back where it was.
void HarnessGameStop(void);

// Makes the 320 by 240 canvas texture the render target (again).
void HarnessCanvasBind(void);
// Draws straight into the window again, through its 320 by 240 logical size.
void HarnessWindowBind(void);
// ARGB8888 pixels of the canvas, row by row.
std::vector<uint32_t> HarnessCanvasRead(void);
uint32_t HarnessCanvasPixel(int x, int y);
// Saves the canvas as a PNG in the test-output folder.
void HarnessCanvasSave(const std::string& name);
// The share (0 to 1) of a picture file's well-covered pixels whose canvas
// colour is what drawing the picture at its own size centred on (x, y) gives
// over some background: near 1 where it was drawn there and nothing covers
// it. -1 when the file cannot be read.
double HarnessCanvasShows(const std::string& png, int x, int y);

// Queue keyboard events as SDL would deliver them; mod is the modifier state
// the event carries (Alt held, for example).
void HarnessKey(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mod = KMOD_NONE);
void HarnessQuit(void);

// Virtual controllers: attach returns the device index. By default a pad
// with two axes and four buttons that SDL maps as a game controller (its
// mapping has no Start button); a pad of another type has no mapping unless a
// test adds one.
int HarnessJoystickAttach(SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER, int axes = 2, int buttons = 4,
                          int hats = 0);
void HarnessJoystickAxis(int device, int axis, int16_t value);
void HarnessJoystickButton(int device, int button, bool down);
// Pulls out the controller at that device index; the later ones move down.
void HarnessJoystickDetach(int device);
void HarnessJoystickHat(int device, int hat, Uint8 value);
// Gives the pad at device a game-controller mapping with these bindings
// ("start:b9,leftx:a0,..."), as SDL's mapping database would. Needs SDL's
// game-controller layer up. False when SDL refused it.
bool HarnessJoystickAddMapping(int device, const char* bindings);
void HarnessJoystickDetachAll(void);

// Runs the current scene's three stages for n passes of the main loop with
// the 16 ms step, without waiting; stops early (returning false) when an
// input or logic stage cleared the running flag.
bool HarnessRunFrames(int n);

// What a script puts into the record of a pass, in place of what the local
// devices gave: frame counts the scripted passes since the last restart.
typedef std::function<void(int frame, FrameInput* in)> HarnessScript;
// Like HarnessRunFrames, but every pass's record is handed to play first,
// the way an online game or a replay hands the logic its inputs (events are
// still polled, so the exit and the toggles work). Only the passes whose
// frame count is a multiple of drawEvery draw. False when the game stopped.
bool HarnessRunScripted(int n, const HarnessScript& play, int drawEvery = 1);
// The script's frame count starts from 0 again.
void HarnessScriptRestart(void);
