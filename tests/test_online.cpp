// test_online -- online play in the real game: two and four processes of the
// game over loopback, each with scripted players, play several rounds and end
// with the same state and the same scores; the title screen's address field;
// the command line's online options.
#include "harness.h"

#include "game.h"
#include "general.h"
#include "high_score.h"
#include "main.h"
#include "net.h"
#include "online.h"
#include "online_script.h"
#include "title.h"
#include "touch.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- one machine in a child process

// Frames every machine plays before it writes down its state: a few rounds
// of the scripted players. A round of two lasts some 1,000 frames; four
// players, who revive each other's chances, were seen to hold one round for
// over 4,000 frames when the script's timing fell that way.
constexpr uint32_t PlayFrames = 5000;
constexpr uint32_t PlayFramesOfFour = 12000;
// After writing, a machine keeps answering this long, so that the slower
// ones reach the same frame before anyone leaves (ms).
constexpr uint32_t LingerMs = 3000;
constexpr int ChildSeconds = 240;

// A UDP port nobody uses now.
uint16_t FreePort(void)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

struct Outcome {
    int status = -1;
    std::string result;
    std::string printed;
};

// n machines, each a process of its own, the first hosting; their results.
// A machine's tap (tapAt not 0) comes at that frame, on the second machine;
// so does its page's hiding (hideAt not 0: in a round from that frame on).
constexpr uint32_t HideMs = 1500;
std::vector<Outcome> PlayTogether(int n, uint32_t frames, uint32_t tapAt = 0, uint32_t hideAt = 0)
{
    std::string scratch = HarnessTempDir();
    uint16_t port = FreePort();
    std::vector<pid_t> pids;
    for (int k = 0; k < n; k++) {
        std::string home = scratch + "/home" + std::to_string(k);
        fs::create_directories(home);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            std::string log = scratch + "/out" + std::to_string(k);
            freopen(log.c_str(), "w", stdout);
            alarm(ChildSeconds);
            std::string result = scratch + "/result" + std::to_string(k);
            char address[32];
            snprintf(address, sizeof address, "127.0.0.1:%u", port);
            ScriptedMachine m = {};
            m.join = k == 0 ? nullptr : address;
            m.port = port;
            m.machines = n;
            m.seed = k + 1;
            m.frames = frames;
            m.tapAtPass = k == 1 ? tapAt : 0;
            m.hideAtFrame = k == 1 ? hideAt : 0;
            m.hideMs = HideMs;
            m.lingerMs = LingerMs;
            m.home = home.c_str();
            m.result = result.c_str();
            int status = ScriptedMachinePlay(&m);
            fflush(stdout);
            _exit(status);
        }
        pids.push_back(pid);
    }
    std::vector<Outcome> out(n);
    for (int k = 0; k < n; k++) {
        int status = 0;
        if (pids[k] > 0 && waitpid(pids[k], &status, 0) == pids[k] && WIFEXITED(status))
            out[k].status = WEXITSTATUS(status);
        out[k].result = HarnessReadFile(scratch + "/result" + std::to_string(k));
        out[k].printed = HarnessReadFile(scratch + "/out" + std::to_string(k));
    }
    fs::remove_all(scratch);
    return out;
}

void ExpectOneGame(const std::vector<Outcome>& machines)
{
    for (size_t k = 0; k < machines.size(); k++) {
        SCOPED_TRACE("machine " + std::to_string(k));
        ASSERT_EQ(machines[k].status, 0) << machines[k].printed;
        EXPECT_EQ(machines[k].result, machines[0].result);
    }
    int rounds = 0;
    ASSERT_EQ(sscanf(strstr(machines[0].result.c_str(), "rounds"), "rounds %d", &rounds), 1);
    EXPECT_GE(rounds, 2) << machines[0].result;
    EXPECT_EQ(machines[0].printed.find("out of step"), std::string::npos) << machines[0].printed;
    // Each machine leaves one line of how its online game went.
    for (const Outcome& m : machines)
        EXPECT_NE(m.printed.find("Online game over: delay "), std::string::npos) << m.printed;
}

TEST(OnlineGameTest, TwoMachinesPlayRoundsToTheSameStateAndScores)
{
    ExpectOneGame(PlayTogether(2, PlayFrames));
}

TEST(OnlineGameTest, FourMachinesPlayRoundsToTheSameStateAndScores)
{
    ExpectOneGame(PlayTogether(4, PlayFramesOfFour));
}

// A laptop's touch screen tapped once on the online title screen: a first
// touch would seat a touch slot in a local game, but the online game's seats
// are the online game's, and the machines stay in step.
TEST(OnlineGameTest, AFirstTouchOnOneMachineLeavesTheGameInStep)
{
    std::vector<Outcome> machines = PlayTogether(2, PlayFrames, 60);
    ExpectOneGame(machines);
    EXPECT_NE(machines[1].printed.find("a finger touched the screen"), std::string::npos) << machines[1].printed;
}

// A page hidden in a round (stepping nothing for a second and a half) holds
// the round on both machines at one frame; shown again, they play on in step
// to the same state and scores.
TEST(OnlineGameTest, APageHiddenInARoundHoldsItOnBothAndTheyPlayOnInStep)
{
    std::vector<Outcome> machines = PlayTogether(2, PlayFrames, 0, 1500);
    ExpectOneGame(machines);
    size_t hid = machines[1].printed.find("page hidden for");
    EXPECT_NE(hid, std::string::npos) << machines[1].printed;
    for (const Outcome& m : machines) {
        unsigned at = 0;
        size_t held = m.printed.find("held by a hidden page at frame ");
        ASSERT_NE(held, std::string::npos) << m.printed;
        EXPECT_EQ(sscanf(m.printed.c_str() + held, "held by a hidden page at frame %u", &at), 1);
        EXPECT_GE(at, 1500u);
        // The pings that waited for the hidden page do not push the delay up.
        int lowest = 0, highest = 0;
        size_t over = m.printed.find("Online game over: delay ");
        ASSERT_NE(over, std::string::npos);
        ASSERT_EQ(sscanf(m.printed.c_str() + over, "Online game over: delay %*d frames (%d to %d)", &lowest, &highest),
                  2);
        EXPECT_LE(highest, 4) << m.printed.substr(over, 100);
    }
}

// ---------------------------------------------------------------- the title screen

class OnlineTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HarnessGameStart());
    }
    void TearDown() override
    {
        OnlineStop();
        HarnessGameStop();
    }
    static void Type(const char* text)
    {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    // H then N hosts on this network, and Right plays a round of this machine's own.
    static void HostAndPlayARound()
    {
        Press(SDLK_h);
        Press(SDLK_n);
        ASSERT_TRUE(HarnessRunFrames(3));
        ASSERT_TRUE(OnlineActive()) << OnlineLine();
        HarnessKey(SDL_SCANCODE_RIGHT, true);
        for (int i = 0; i < 600 && GatherInput != GameGatherInput; i++)
            ASSERT_TRUE(HarnessRunFrames(1));
        HarnessKey(SDL_SCANCODE_RIGHT, false);
        ASSERT_EQ(GatherInput, GameGatherInput);
    }
    static void Press(SDL_Keycode sym)
    {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
    }
};

TEST_F(OnlineTitleTest, TheAddressFieldTakesTypingAndEditingAndSaysWhatIsWrong)
{
    EXPECT_EQ(OnlineFieldText(), nullptr);
    Press(SDLK_j);
    Type("j");  // the J that opened the field, as typed text
    Type("192.0.2.77");
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_NE(OnlineFieldText(), nullptr);
    EXPECT_STREQ(OnlineFieldText(), "192.0.2.77");
    Press(SDLK_BACKSPACE);
    Type(":x");
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_STREQ(OnlineFieldText(), "192.0.2.7:x");
    // A bad port: the field stays open with the reason.
    Press(SDLK_RETURN);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_NE(OnlineFieldText(), nullptr);
    EXPECT_STREQ(OnlineLine(), "Not an address: 192.0.2.7:x");
    EXPECT_FALSE(OnlineActive());
    // The letters typed steered nobody, and Escape only closes the field.
    for (int i = 0; i < NumPlayers; i++)
        EXPECT_EQ(players[i].movement, 0) << "slot " << i;
    Press(SDLK_ESCAPE);
    ASSERT_TRUE(HarnessRunFrames(2));
    EXPECT_EQ(OnlineFieldText(), nullptr);
    EXPECT_FALSE(OnlineActive());
    // Now a good one: joining starts, and the status says so.
    Press(SDLK_j);
    Type("127.0.0.1:9");
    Press(SDLK_RETURN);
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(OnlineFieldText(), nullptr);
    ASSERT_TRUE(OnlineActive());
    EXPECT_STREQ(OnlineStatus(), "Connecting to 127.0.0.1:9...");
    // While nobody answers, this machine plays its own game as before.
    EXPECT_EQ(NumPlayers, 2);
}

TEST_F(OnlineTitleTest, HostingSeatsThisMachinesSlotsWithTheirMarks)
{
    Press(SDLK_h);
    Press(SDLK_n);
    ASSERT_TRUE(HarnessRunFrames(3));
    ASSERT_TRUE(OnlineActive()) << OnlineLine();
    EXPECT_NE(strstr(OnlineStatus(), "port 27315, delay 2\nnobody has joined yet"), nullptr) << OnlineStatus();
    EXPECT_EQ(NumPlayers, 2);
    EXPECT_STREQ(OnlineSlotMark(0), "you");
    EXPECT_STREQ(OnlineSlotMark(1), "you");
    EXPECT_TRUE(OnlineCanBeginNewGame()) << "a joiner may be seated while nobody has joined";
    // Alone, the host plays on: a penguin steered off its block joins.
    for (int i = 0; i < 150 && TitleCountdown() < 0; i++) {
        HarnessKey(SDL_SCANCODE_RIGHT, true);
        ASSERT_TRUE(HarnessRunFrames(1));
    }
    EXPECT_GE(TitleCountdown(), 0);
    // From now on a newcomer waits for the round: the joins and the countdown stay.
    EXPECT_FALSE(OnlineCanBeginNewGame());
}

// Every online line at its longest fits the canvas, wrapped where it must
// be, and no two of its lines overlap; past two lines the title lettering
// gives up its place, and the marks above the slots stay clear.
TEST_F(OnlineTitleTest, EveryOnlineLineAtItsLongestFitsAndOverlapsNothing)
{
    struct Text {
        const char* text;
        const char* code;  // a room's, drawn large after the first line
        int qrBox = 0;     // the least side of the QR code's square beside it
    } longest[] = {
        {"Hosting on 192.168.178.100, port 65535, delay 10\n2: 999 ms, 3: 999 ms, 4: 999 ms", nullptr},
        {"Joined 255.255.255.255:65535, delay 10\nhost 999 ms, 4 machines", nullptr},
        {"The machines went out of step at frame 4294967295; the online game ended", nullptr},
        {"Lost the host 255.255.255.255:65535; the online game ended", nullptr},
        {"Could not reach 255.255.255.255:65535", nullptr},
        {"The other machine runs Norvane 10.10.10 (a build that simulates differently); both need the same version",
         nullptr},
        {"Join: 255.255.255.255:65535_\nEnter to connect, Esc to cancel\nNot an address: "
         "a-very-long-host-name-that-somebody-typed.example:65535",
         nullptr},
        // In a room.
        {"Host on this network: N\nHost a room on the relay relay.a-long-party-server-name.example:65535: C\n"
         "Esc to cancel",
         nullptr},
        {"Room on the relay 255.255.255.255:65535\ndelay 10, 2: 999 ms, 3: 999 ms, 4: 999 ms", "WWWWW"},
        {"Room on the relay 255.255.255.255:65535\ndelay 10, 2: 999 ms, 3: 999 ms, 3 joining", "MMMMM"},
        {"Room on the relay party.example.org:27316\ndelay 10, nobody has joined yet", "HMWQK"},
        // Beside the QR code, which the lines leave clear, in a square of at
        // least this side: a room's usual lines leave it the most room.
        {"Room on 192.168.178.100:27316\ndelay 2, nobody has joined yet", "WWWWW", 80},
        {"Room on norvane-relay.example.org:27316\ndelay 10, 2: 999 ms, 1 joining", "WWWWW", 56},
        {"Room on 255.255.255.255:65535\ndelay 10, 2: 999 ms, 3: 999 ms, 3 joining", "MMMMM", 64},
        {"Asking the relay relay.a-long-party-server-name.example:65535 for a room...", nullptr},
        {"Joining room WWWWW on the relay 255.255.255.255:65535...", nullptr},
        {"Joined WWWWW, delay 10\nhost 999 ms, 4 machines", nullptr},
        {"Joined WWWWW:\nwaiting for the host's next game", nullptr},
        {"The relay relay.a-long-party-server-name.example:65535 did not answer: is it running?", nullptr},
        {"Lost the relay relay.a-long-party-server-name.example:65535", nullptr},
        {"The room was closed: nothing happened for too long", nullptr},
        {"Join an address or a room's code: _\nEnter to connect, Esc to cancel\n"
         "Not a room's code: QQQQQQQQQQQQQQQQQQQQQQQQQQQQQ",
         nullptr},
    };
    for (const Text& t : longest)
        for (bool qr : {false, true}) {
            if (qr && !t.code)
                continue;
            SCOPED_TRACE(std::string(t.text) + (qr ? " (with the QR code)" : ""));
            const char* text = t.text;
            SDL_Rect lines[8], box;
            int n = OnlineLayoutText(text, t.code, qr, lines, 8, &box);
            ASSERT_GT(n, 0);
            // The code a phone reads from across the room: never smaller than
            // this beside a room's usual lines.
            if (qr && t.qrBox) {
                EXPECT_GE(box.w, t.qrBox);
                EXPECT_EQ(box.w, box.h);
                EXPECT_LE(box.x + box.w, 320);
                EXPECT_LE(box.y + box.h, 82) << "the QR code runs into the marks";
            }
            for (int i = 0; i < n; i++) {
                EXPECT_GE(lines[i].x, 0) << "line " << i;
                EXPECT_LE(lines[i].x + lines[i].w, 320) << "line " << i;
                EXPECT_LE(lines[i].y + lines[i].h, 82) << "line " << i << " runs into the marks";
                EXPECT_FALSE(SDL_HasIntersection(&lines[i], &box)) << "line " << i << " and the QR code";
                for (int j = 0; j < i; j++)
                    EXPECT_FALSE(SDL_HasIntersection(&lines[i], &lines[j])) << "lines " << j << " and " << i;
            }
            // Read across a room: the code's capitals twice as tall as a line's.
            if (t.code) {
                ASSERT_GE(n, 2);
                int tallest = 0;
                for (int i = 0; i < n; i++)
                    tallest = std::max(tallest, lines[i].h);
                EXPECT_GE(tallest, 2 * lines[0].h) << "the code";
            }
        }
}

// A finger's tap at a canvas point, through the title screen's own event
// handling (as its input stage hands every event on).
void Tap(SDL_FPoint at, SDL_FingerID id = 7)
{
    SDL_Event e = {};
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = at.x / 320.0f;
    e.tfinger.y = at.y / 240.0f;
    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
        e.type = type;
        if (!OnlineTitleEvent(&e))
            InputOnEvent(&e);
    }
}

// Which buttons show, and the middle of the first of kind b (or -1, -1).
SDL_FPoint ButtonMiddle(OnlineButton b, int* count = nullptr)
{
    OnlineTouchButton shown[4];
    int n = OnlineTouchButtons(shown, 4);
    if (count)
        *count = n;
    for (int k = 0; k < n; k++)
        if (shown[k].button == b)
            return SDL_FPoint{shown[k].at.x + shown[k].at.w / 2.0f, shown[k].at.y + shown[k].at.h / 2.0f};
    return SDL_FPoint{-1, -1};
}

// On a touch screen Join a room is a tap: it opens the field (J's), whose
// Cancel and Join are taps too; a tap on a button steers nobody, and one
// that comes down on a button but lifts off it presses nothing.
TEST_F(OnlineTitleTest, TouchButtonsOpenTheFieldCancelItAndJoinTheRoomTyped)
{
    int shown = -1;
    ButtonMiddle(OnlineButtonJoinRoom, &shown);
    EXPECT_EQ(shown, 0) << "no buttons before a touch";
    Tap(SDL_FPoint{160, 5}, 99);
    ASSERT_TRUE(HarnessRunFrames(1));
    SDL_FPoint join = ButtonMiddle(OnlineButtonJoinRoom, &shown);
    ASSERT_EQ(shown, 2);
    ASSERT_GE(ButtonMiddle(OnlineButtonHostRoom).x, 0);
    // Down on the button, up off it: nothing.
    SDL_Event e = {};
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 5;
    e.type = SDL_FINGERDOWN;
    e.tfinger.x = join.x / 320.0f;
    e.tfinger.y = join.y / 240.0f;
    EXPECT_TRUE(OnlineTitleEvent(&e));
    e.type = SDL_FINGERUP;
    e.tfinger.y = 0.1f;
    EXPECT_TRUE(OnlineTitleEvent(&e)) << "the finger's lift is the button's too";
    EXPECT_EQ(OnlineFieldText(), nullptr);

    Tap(join);
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_NE(OnlineFieldText(), nullptr) << "Join a room opens the field";
    ASSERT_GE(ButtonMiddle(OnlineButtonJoin).x, 0);
    Tap(ButtonMiddle(OnlineButtonCancel));
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(OnlineFieldText(), nullptr) << "Cancel closes it";
    EXPECT_FALSE(OnlineActive());

    Tap(ButtonMiddle(OnlineButtonJoinRoom));
    ASSERT_TRUE(HarnessRunFrames(1));
    Type("hjk-m5");
    ASSERT_TRUE(HarnessRunFrames(1));
    Tap(ButtonMiddle(OnlineButtonJoin));
    ASSERT_TRUE(HarnessRunFrames(1));
    EXPECT_EQ(OnlineFieldText(), nullptr);
    EXPECT_STREQ(OnlineRoomAsked(), "HJKMS") << "the code read as typed, 5 for S";
    EXPECT_TRUE(OnlineActive()) << OnlineLine();
    for (int i = 0; i < NumPlayers; i++)
        EXPECT_EQ(players[i].movement, 0) << "a tap on a button steered slot " << i;
    // Joining, the row offers to stop.
    EXPECT_GE(ButtonMiddle(OnlineButtonLeave).x, 0);
}

// The join hint gives its place to whatever online play says, and a build
// that cannot join says so instead of opening the field.
TEST_F(OnlineTitleTest, TheHintStepsAsideForOnlineLines)
{
    ASSERT_EQ(OnlineTitleLines(), 0);
    Press(SDLK_j);
    ASSERT_TRUE(HarnessRunFrames(1));
    if (NetAvailable()) {
        ASSERT_NE(OnlineFieldText(), nullptr);
    } else {
        EXPECT_EQ(OnlineFieldText(), nullptr);
        EXPECT_STREQ(OnlineLine(), "This build of the game has no online play");
    }
    EXPECT_GT(OnlineTitleLines(), 0);
    // The hint is drawn in the game's grey from y = 4: that row shows the
    // online text's grey now, and only where its letters are.
    HarnessCanvasSave("online_title_field.png");
}

// Escape stops a join that nobody answers, without quitting; the field then
// offers the address again. Escape in an online game leaves it for local play.
TEST_F(OnlineTitleTest, EscapeStopsAJoinOrLeavesTheOnlineGameAndTheFieldRemembers)
{
    Press(SDLK_j);
    Type("j");
    Type("127.0.0.1:9");
    Press(SDLK_RETURN);
    ASSERT_TRUE(HarnessRunFrames(2));
    ASSERT_TRUE(OnlineActive());
    Press(SDLK_ESCAPE);
    ASSERT_TRUE(HarnessRunFrames(2)) << "Escape while joining does not quit";
    EXPECT_FALSE(OnlineActive());
    EXPECT_STREQ(OnlineLine(), "Stopped joining");
    Press(SDLK_j);
    Type("j");
    ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_NE(OnlineFieldText(), nullptr);
    EXPECT_STREQ(OnlineFieldText(), "127.0.0.1:9");
    Press(SDLK_ESCAPE);
    ASSERT_TRUE(HarnessRunFrames(1));

    // Hosting, a round of this machine's own, then Escape: the round is
    // judged, its score kept, and the game goes on locally.
    ASSERT_NO_FATAL_FAILURE(HostAndPlayARound());
    players[NumPlayers - 2].score = 7;
    uint32_t before = HighScores.size;
    Press(SDLK_ESCAPE);
    ASSERT_TRUE(HarnessRunFrames(2)) << "Escape in an online round does not quit";
    EXPECT_FALSE(OnlineActive());
    EXPECT_STREQ(OnlineLine(), "You left the online game");
    EXPECT_EQ(GatherInput, TitleScreenGatherInput);
    EXPECT_EQ(HighScores.size, before + 1) << "the round was judged and kept";
    // Out of online play, Escape quits as ever.
    Press(SDLK_ESCAPE);
    EXPECT_FALSE(HarnessRunFrames(2));
}

// A page that goes away (its tab closed) in an online round leaves the game
// within the call, as at Escape: the round is judged and its score written to
// the file before the page is gone. In a local game nothing happens: the
// round ends as a quit ends it.
TEST_F(OnlineTitleTest, APageThatGoesAwayLeavesTheOnlineGameWithItsScoreWritten)
{
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 600 && GatherInput != GameGatherInput; i++)
        ASSERT_TRUE(HarnessRunFrames(1));
    uint32_t before = HighScores.size;
    MainPageLeaving();
    EXPECT_EQ(GatherInput, GameGatherInput) << "a local round goes on";
    EXPECT_EQ(HighScores.size, before);
    HarnessKey(SDL_SCANCODE_RIGHT, false);
    for (int i = 0; i < 20000 && GatherInput == GameGatherInput; i++)
        ASSERT_TRUE(HarnessRunFrames(1));

    ASSERT_NO_FATAL_FAILURE(HostAndPlayARound());
    players[NumPlayers - 2].score = 987654;
    before = HighScores.size;
    MainPageLeaving();
    EXPECT_FALSE(OnlineActive());
    EXPECT_EQ(GatherInput, TitleScreenGatherInput);
    EXPECT_EQ(HighScores.size, before + 1) << "the round was judged and kept";
    std::string file = HarnessReadFile(std::string(getenv("HOME")) + "/norvane_high_scores.conf");
    EXPECT_EQ(file.rfind("987654 ", 0), 0u) << file;
}

// ---------------------------------------------------------------- the command line

TEST(OnlineCommandLineTest, OnlyTheOnlineOptionsAreTaken)
{
    struct Case {
        std::vector<const char*> args;
        bool ok;
        bool host, join;
        uint16_t port;
        bool hostRoom = false, joinRoom = false;
        const char* code = "";
        const char* relay = "";
    } cases[] = {
        {{}, true, false, false, 0},
        {{"--host"}, true, true, false, 0},
        {{"--host", "4000"}, true, true, false, 4000},
        {{"--join", "192.0.2.7"}, true, false, true, 0},
        {{"--join", "friend.example:4000"}, true, false, true, 0},
        {{"--host", "0"}, false, false, false, 0},
        {{"--host", "65536"}, false, false, false, 0},
        {{"--host", "4000", "x"}, false, false, false, 0},
        {{"--join"}, false, false, false, 0},
        {{"--join", "192.0.2.7:"}, false, false, false, 0},
        {{"--join", "::1"}, false, false, false, 0},
        {{"--join", "[::1]:27315"}, false, false, false, 0},
        {{"--fullscreen"}, false, false, false, 0},
        {{"192.0.2.7"}, false, false, false, 0},
        // Rooms: a code as typed (case, spaces and dashes forgiven), a relay.
        {{"--host-room"}, true, false, false, 0, true},
        {{"--relay", "party.example:4000", "--host-room"},
         true,
         false,
         false,
         0,
         true,
         false,
         "",
         "party.example:4000"},
        {{"--join-room", "qwe-rt"}, true, false, false, 0, false, true, "QWERT"},
        {{"--join-room", "QWERT", "--relay", "192.0.2.9"}, true, false, false, 0, false, true, "QWERT", "192.0.2.9"},
        {{"--join-room", "QWER0"}, false, false, false, 0},  // a look-alike of O
        {{"--join-room", "QWERTY"}, false, false, false, 0},
        {{"--join-room"}, false, false, false, 0},
        {{"--relay"}, false, false, false, 0},
        {{"--relay", "192.0.2.9:"}, false, false, false, 0},
        {{"--host-room", "--join-room", "QWERT"}, false, false, false, 0},
        {{"--host", "--relay", "192.0.2.9"}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("norvane")};
        std::string shown;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
            shown += std::string(" ") + a;
        }
        SCOPED_TRACE(shown);
        OnlineOptions o;
        ASSERT_EQ(OnlineParseArguments(static_cast<int>(argv.size()), argv.data(), &o), c.ok);
        if (c.ok) {
            EXPECT_EQ(o.host, c.host);
            EXPECT_EQ(o.join, c.join);
            EXPECT_EQ(o.port, c.port);
            EXPECT_EQ(o.hostRoom, c.hostRoom);
            EXPECT_EQ(o.joinRoom, c.joinRoom);
            EXPECT_STREQ(o.code, c.code);
            EXPECT_STREQ(o.relay, c.relay);
        }
    }
}

TEST(OnlineCommandLineTest, TheGameRefusesOtherArgumentsWithStatusTwo)
{
    std::string binary = HarnessBinaryPath();
    for (const char* arg : {"--bogus", "--join"}) {
        SCOPED_TRACE(arg);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stderr);
            execl(binary.c_str(), binary.c_str(), arg, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
