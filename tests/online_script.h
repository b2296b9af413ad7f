// online_script -- one machine of an online game with scripted players: the
// real start-up, hosting or joining, the frame loop, and what it ended with
// written to a file. The online tests run it in child processes, the network
// tests and the benchmark in network namespaces (tests/online_player).
#pragma once
#include <cstdint>

struct ScriptedMachine {
    const char* join;      // the host's address, or null to host
    const char* relay;     // when set, the game is in a room of this relay ("HOST:PORT"), join its code
    const char* codeFile;  // a room's host writes the room's code there once the relay has made it
    uint16_t port;         // the port to host on
    int machines;          // the online game to play: this many machines
    int seed;              // of this machine's scripted players
    int after;             // when not 0, only a game after one of this many machines counts
    uint32_t frames;       // frames of that game before the result is written
    uint32_t lingerMs;     // then it goes on answering this long before it leaves
    bool paced;            // passes paced by the game's own frame clock, as the game runs
    uint32_t dieAtFrame;   // when not 0, the process dies at that frame of its game, as if killed
    bool expectEnd;        // the online game is to end early (a lost host): the result is its line
    int delay;             // a host's input delay, fixed (0: from the round trips)
    uint32_t tapAtPass;    // when not 0, a finger touches the screen and lifts at that frame of the online game
    uint32_t hideAtFrame;  // when not 0, its page is hidden in the first round from that frame of its game on,
    uint32_t hideMs;       // for this long, stepping nothing meanwhile, as a browser's hidden page
    const char* home;      // HOME: where its best-score file goes
    const char* result;    // the file written
};

// The result file: "hash H\nrounds R\n" and each round's result line when
// the game reached its frames with its machines, or "ended LINE\nscores N\n"
// (N entries in the best-score table) after an early end when expectEnd.
// A second file, result + ".stats", holds "frames F\nstalled S\nms M\ndelay
// D\nrtt R\n": the frames run, the passes that waited, the mean milliseconds
// per frame, the input delay, the mean round trip (ms). The status: 0 when the result was written, 3 for a
// failed start, 4 when the game ended otherwise than expected.
int ScriptedMachinePlay(const ScriptedMachine* m);
