// online -- the game's side of online play: hosting and joining (the title
// screen's H and J, the command line), the online game's slots seated on the
// title screen, each frame's record from every machine, the status line and
// the waiting notice. The lockstep itself is the net module's. Nothing of
// this acts or shows in a local game.
#pragma once
#include "input.h"

#include <SDL.h>
#include <cstdint>

struct NetMachine;

// What the command line asks for: --host [PORT], --join ADDRESS[:PORT],
// --host-room or --join-room CODE (with --relay HOST[:PORT] for a room).
struct OnlineOptions {
    bool host;
    bool join;
    bool hostRoom;
    bool joinRoom;
    uint16_t port;
    char address[64];
    char code[8];    // as RelayCodeParse reads it
    char relay[64];  // "" for OnlineRelay's own
};
// False, with a line on standard error, for anything else: the game then
// ends with status 2 before it starts.
bool OnlineParseArguments(int argc, char** argv, OnlineOptions* out);

// Starts hosting on port (0: the default) or joining "HOST[:PORT]". False
// with the reason as OnlineLine (and printed) when it cannot start.
bool OnlineHost(uint16_t port);
// A text that is a room's code (five letters of its alphabet, no dot or
// port) joins that room on OnlineRelay.
bool OnlineJoin(const char* address);
// The same in a room of OnlineRelay: asking it for a room (the code comes
// when it answers: OnlineRoomCode), or joining the room of a code as typed.
// A relay that is down, a code of no room or a full room end it with one
// line, OnlineLine.
bool OnlineHostRoom(void);
bool OnlineJoinRoom(const char* code);
// The relay of rooms, "HOST[:PORT]": --relay's, else the environment's
// NORVANE_RELAY, else this machine (there is no public one).
const char* OnlineRelay(void);
void OnlineSetRelay(const char* address);
// The code of the room this machine is in, "" when none (yet).
const char* OnlineRoomCode(void);
// The code of the last room this machine set out to join (by the field, a
// link or the command line), "" before any: whether or not it was reached.
const char* OnlineRoomAsked(void);
// The link that joins the room this machine hosts, for a friend's phone: the
// page's own address with #join=CODE in a browser, else the page the relay
// serves (OnlineRelayLink). False while there is no code, or no page.
bool OnlineRoomLink(char* out, size_t cap);
// "http://HOST:PORT/#join=CODE" for the relay "HOST[:PORT]" that serves the
// page on httpPort (over TLS: https), the scheme's own port left out; false
// when httpPort is 0 (no page), the relay is no address or code no code.
bool OnlineRelayLink(const char* relay, uint16_t httpPort, bool https, const char* code, char* out, size_t cap);
// The browser's page: what was typed in its code field. False, with the
// line that says why in why, when it is no code (the field stays open);
// else the join is set out on (OnlineJoinRoom: the title screen says how it
// goes) and the field closes.
bool OnlineCodeFieldSubmit(const char* typed, char* why, size_t cap);
// A link's #join=CODE: joins that room at once; a code that is none gives one
// line (OnlineLine). False when it did not set out, or is online already.
bool OnlineJoinLink(const char* code);
// As the options say; true when they ask for nothing.
bool OnlineStart(const OnlineOptions* o);
// Leaves the online game (a host ends it for all); the local game goes on.
// Also at shutdown.
void OnlineStop(void);
// Hosting, joined, or on the way to either.
bool OnlineActive(void);
// Installed as InputHandOn while online: sends this machine's players'
// inputs and hands the logic every machine's for the frame, or stalls; a new
// online game, a machine that left and the online game's end come to the
// logic in the step's record too.
bool OnlineHandOn(const LocalInput* local, FrameInput* step);

// Whether the host may begin a new online game (seat who came, drop who
// left) now: only on the title screen, and never during a countdown.
bool OnlineCanBeginNewGame(void);
// The slots of the online game, 0 when there is none: the title screen seats
// this many in place of its own count.
int OnlineSlotCount(void);
// Which local device (in the input's own order) steers slot s, or -1 when
// another machine's player has it.
int OnlineLocalDevice(int slot);
// The slot's machine ("you", "host", "2"...), "" in a local game. The title
// screen marks the other machines' slots with it, where this machine's show
// the pictures of their devices.
const char* OnlineSlotMark(int slot);

// The title screen's keys: H asks where to host (N on this network, C in a
// room with a code, Escape cancels), J opens the address field (typing,
// Backspace, Enter connects, Escape cancels; it offers the last address
// joined), and Escape leaves an online game or stops a join (see
// OnlineLeaveEvent). True when the event was taken.
bool OnlineTitleEvent(const SDL_Event* e);
// Where there is a touch screen, the title screen's keys as buttons in a
// row: Host a room (H, then C) and Join a room (J); Join and Cancel while the
// drawn field is open; leaving while online. A finger that comes down on one
// steers nobody, and presses it when it lifts there.
enum OnlineButton {
    OnlineButtonNone,
    OnlineButtonHostRoom,
    OnlineButtonJoinRoom,
    OnlineButtonJoin,
    OnlineButtonCancel,
    OnlineButtonLeave,
};
struct OnlineTouchButton {
    OnlineButton button;
    const char* label;
    SDL_Rect at;  // canvas pixels
};
// The buttons shown now (at most most), none without a touch screen, off the
// title screen or while the last round's results stand alone; their number.
int OnlineTouchButtons(OnlineTouchButton* out, int most);
// The button under a canvas point, or none.
OnlineButton OnlineTouchButtonAt(SDL_FPoint canvasAt);
// Escape in an online game, or while joining one: this machine leaves it at
// its next step and plays on by itself (a round in progress is judged, its
// scores kept). True when the event was taken; outside online play Escape
// is left to quit the game.
bool OnlineLeaveEvent(const SDL_Event* e);
// The same without a key: the page goes away. The next hand-on leaves.
void OnlineAskLeave(void);
// The status at the top of the title screen (or the line the last online
// game ended with), the address field, and each slot's mark.
void OnlineDrawTitle(void);
// On every screen of an online game: "waiting for machine 2: dropped in 7 s"
// (or the host) while a machine's inputs are late, with that machine's
// penguins in their colours; and for a while after, the word that a machine
// left or that the host refused one.
void OnlineDrawRound(void);
// The pause card's word of which machine paused the round, or whose page is
// hidden and holds it.
void OnlineDrawPaused(void);
// This page is hidden (or shown again): called by the page's own handler, at
// once, since a hidden page gets no more frames. In an online game the others
// are told, and the round holds for all until it is shown again; a page shown
// after the silence limit is out of the game (its line says so at its next frame).
void OnlineSetHidden(bool hidden);
// The pause card's line while pages are hidden (bit k: machine k's, as the
// step's record says): "machine 2's page is hidden", "the host's page is
// hidden"; "" for none.
void OnlineHiddenLine(const NetMachine* m, uint8_t hidden, char* out, size_t cap);
// Whether the hold of the last frame run is another machine's page: a page
// shown again runs its own hidden frame on its way back, and shows no card for it.
bool OnlineHoldShown(void);
// The waiting line of a machine of an online game: the machine that is
// really silent (the host when nothing comes from it) and how long until it
// is dropped; false when nobody is waited for. And the word shown now ("" for
// none).
bool OnlineWaitingLine(const NetMachine* m, char* out, size_t cap);
const char* OnlineNotice(void);
// The lines the title screen's online text takes now (0 when it says
// nothing): the title screen leaves the top to it, and from the third line on
// the lettering's place too.
int OnlineTitleLines(void);
// Where the lines of an online text go on the title screen, wrapped to fit
// the canvas: at most most rectangles, one per line drawn; their number. A
// room's code (or null) goes large after the first line, a rectangle of its
// own. With qr, the room's QR code takes the top right corner beside the
// text, in the largest square that leaves the text clear of the slots'
// marks, written to qrBox (empty when none leaves it clear: no QR code).
int OnlineLayoutText(const char* text, const char* code, bool qr, SDL_Rect* lines, int most, SDL_Rect* qrBox);
// The room's QR code as it is drawn now, quiet zone included (empty when none).
SDL_Rect OnlineQrRect(void);

// The line an online game ended with, or a join's refusal, from what the
// network tells of it: what differs when builds differ, and what each runs.
struct NetOverFacts;
void OnlineOverLine(const NetOverFacts* f, char* out, size_t cap);
// The line a room ended with for this machine, from what its relay end tells
// ("" while the room goes on): the relay unanswered or lost, its refusal or
// why it ended the room.
struct NetRelaySite;
void OnlineRelayLine(const NetRelaySite* site, char* out, size_t cap);
// The same for a machine whose online game is over ("" while it goes on).
void OnlineEndLine(const NetMachine* m, char* out, size_t cap);
// A machine's status in two short lines: hosting, its address and port and
// the delay, the other machines by number and their round trips; or joined,
// where, the delay, the host's round trip and the machines.
void OnlineStatusOf(const NetMachine* m, char* out, size_t cap);
// How each machine of a room reaches the relay, this one first: "you: data
// channel, host: UDP, 3: WebSocket" (machines the relay has not told of are
// left out); and the same for this machine's room now ("" outside one).
void OnlineWaysLine(const NetMachine* m, char* out, size_t cap);
const char* OnlineWays(void);

// Whether the page said it is hidden, as it last said (for the page's tests).
bool OnlinePageHidden(void);
// For the tests: the line of the last refusal, failure or end ("" when none),
// the open address field's text (null when closed), and the status line.
const char* OnlineLine(void);
const char* OnlineFieldText(void);
const char* OnlineStatus(void);
// The machines of the current online game, the frames it has run here, and
// the hash of the game state its desync check compares.
int OnlineMachines(void);
uint32_t OnlineFrames(void);
// The passes this machine waited for another's inputs, and the input delay.
uint32_t OnlineStalls(void);
int OnlineDelay(void);
// The mean round trip to the host (a member) or to the farthest member (the
// host), ms; -1 before any was measured.
double OnlineRoundTrip(void);
// For the benchmark: the host's later games take this input delay (0: measured).
void OnlineSetDelay(int frames);
uint64_t OnlineHashState(void);
