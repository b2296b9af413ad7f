// platform -- what differs between the desktop, the browser and Windows. One
// source per target (platform_desktop.cpp, platform_web.cpp,
// platform_windows.cpp), chosen by the build; the game's modules each make one
// call into it and never ask which it is.
#pragma once
#include <cstddef>

// Before start-up: the browser's runtime begins with a umask that makes every
// new file unreadable, so a sane one is set there. On Windows the exe's folder
// becomes the working folder (data/ is beside it) and what the game prints is
// kept in a log file too.
void PlatformInit(void);
// After a successful start-up: a browser page runs the game by its animation
// frames, calling frame on each until it returns false, and says so (the
// loop is then not run). The desktop and Windows run their own loop: false.
bool PlatformHandsOutFrames(bool (*frame)(void));
// After shutdown: a page cannot end itself, so the browser shows its end card;
// on Windows the log is closed and a failed start-up shows its last line in a
// message box.
void PlatformEnd(int exitCode);
// Asked by the frame clock at every sample: true when the time since the last
// sample is to be dropped instead of carried (a browser page that was hidden,
// whose timers were throttled). Always false on the desktop.
bool PlatformTimeDropped(void);
// Asked by the title screen every frame with the controllers it seated, of
// at most most: true when more are there now and should get their slots at
// once (a page sees a controller only after a button on it was pressed).
// Always false on the desktop, where controllers are seated when the title
// screen is entered.
bool PlatformPadsRevealed(int seated, int most);
// Asked once at start-up: the game was started by a finger (the browser's
// start card tapped), which counts as the first touch. Always false on the
// desktop and Windows, where nothing stands before the game.
bool PlatformStartedByTouch(void);
// Called after the score file was rewritten: the browser copies it to the
// page's persistent storage.
void PlatformScoreFileWritten(void);
// Whether the rewritten score file is where the table is kept for good (the
// desktop, Windows), rather than a copy that the browser's page stores later.
bool PlatformScoreFileKept(void);
// Names what the browser's page calls within its save: merge, after copying
// in a table another tab stored, merges the file into the table in memory
// and rewrites it; mark, as the page stores the file, tells how many of this
// run's rounds that file holds, and kept(mark), once it is stored, that those
// are kept for good. Never called on the desktop, where each copy merges as
// it rewrites.
void PlatformOnScoresStored(void (*merge)(void), unsigned (*mark)(void), void (*kept)(unsigned mark));
// Names what the browser's page calls from its own handlers, at once (a
// hidden page gets no more frames): hidden(true) when the page is hidden (a
// tab in the background, a phone locked, the page going away) and
// hidden(false) when it is shown again; leaving() when it goes away for good
// (its tab closed), before the page puts its score file aside for the next
// visit. Never called on the desktop and Windows, whose windows play on
// behind others.
void PlatformOnPage(void (*hidden)(bool hidden), void (*leaving)(void));
// The size of the screen the game is shown on, held as it is now: the
// browser's page (CSS pixels), the desktop's window. It decides whether a
// touch screen is shared by two players (a tablet held sideways).
void PlatformScreenSize(int* width, int* height);
// The address the browser's page was loaded from, without its #part (false
// on the desktop and Windows, which have none): a room's link is made of it,
// and the page's relay is the host that served it.
bool PlatformPageAddress(char* out, size_t cap);
// The browser's page has a text field of its own for a room's code, over the
// canvas, which opens the phone's own keyboard: it is shown (and true), and
// the page gives what is typed to OnlineCodeFieldSubmit. False on the desktop
// and Windows, which draw their own field.
bool PlatformCodeFieldOpen(void);
// Whether a frame may wait a little for what it needs (an online frame's late
// inputs): a page may not, its one thread is the browser's too.
bool PlatformFrameMayWait(void);
