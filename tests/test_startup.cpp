// test_startup -- the real program started on a data folder that lacks one file
// of each kind: the one line it stops with, its exit status, and a clean
// shutdown; then the whole start-up succeeding, in a process and in-process.
#include "animation.h"
#include "data_file.h"
#include "game.h"
#include "harness.h"
#include "hs_display.h"
#include "init.h"
#include "main.h"
#include "pickup.h"
#include "player.h"
#include "sound.h"
#include "text.h"

#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built game as a child process on altered copies of its data folder and judges it by
// exit status, stdout and stderr. GameFolderWithout prepares a copy, a test damages it, RunGame
// starts the binary there and returns a GameRun, and the Expect helpers check that. Expected
// failure texts are joined from FailureLine and, for absent files, LibraryError, which repeats the
// failing load here; that is why the fixture holds the media libraries open for the whole suite. A
// separate test outside the fixture starts the game inside this process and inspects its globals.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A run of the game that has not ended by itself after this long is stopped
// and counted as a failure (start-up takes well under a second).
constexpr int RunLimitSeconds = 120;

// Stays at status -1 when fork fails or a signal ended the process, so a crash can't be mistaken
// for one of the expected statuses 0, 1 or 2.
struct GameRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// The physics library's banner at the first world it makes; not the game's output.
bool IsPhysicsBanner(const std::string& line)
{
    // rfind with position 0 can match only at the start of the line, which makes it a starts-with
    // test.
    return line.rfind("Initializing cpSpace", 0) == 0 || line.rfind("Compile with -DNDEBUG", 0) == 0;
}

// True once the process holds a file whose path ends with suffix open.
bool HasOpen(pid_t pid, const std::string& suffix)
{
    // With an error code, a /proc folder that can't be opened gives an empty loop, and so false,
    // instead of an exception.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor may be closed between the listing and this read; ec is then set and the
        // entry is skipped. The link target is a full path, hence the comparison by suffix.
        std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.size() >= suffix.size() &&
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// Starts the real binary in cwd with the dummy drivers and HOME set; when
// stopWhenOpen is given, sends SIGTERM (which SDL turns into a quit event)
// once the process has that file open.
GameRun RunGame(const std::string& cwd, const std::string& home, const std::string& stopWhenOpen = "",
                const std::string& videoDriver = "dummy", std::vector<std::string> args = {})
{
    // The output files get a folder of their own, so they never appear in the game's working
    // directory.
    std::string scratch = HarnessTempDir();
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";

    std::vector<std::string> env;
    // Old values are dropped, not just followed by new ones: with two HOME entries it would be
    // unclear which one the game sees.
    for (char** e = environ; *e; e++) {
        std::string var = *e;
        if (var.rfind("HOME=", 0) != 0 && var.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            var.rfind("SDL_AUDIODRIVER=", 0) != 0)
            env.push_back(var);
    }
    env.push_back("HOME=" + home);
    env.push_back("SDL_VIDEODRIVER=" + videoDriver);
    env.push_back("SDL_AUDIODRIVER=dummy");
    // These pointers refer to the strings inside env, so env must not grow or change from here
    // until execve.
    std::vector<char*> envp;
    for (std::string& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    // Must outlive argvList, which points into it. The child runs it after chdir, so a relative
    // path would be looked up in cwd and not in the test's own directory.
    std::string binary = HarnessBinaryPath();
    std::vector<char*> argvList = {binary.data()};
    for (std::string& a : args)
        argvList.push_back(a.data());
    argvList.push_back(nullptr);
    char** argv = argvList.data();

    // Empties the stdio buffers first, so the child doesn't begin with a copy of pending test
    // output.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so the paths still mean what they meant in the parent. A failed
        // step ends the child with 127, a status no test expects; _exit skips the exit handlers
        // and buffers inherited from the test program.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    GameRun run;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return run;
    }
    // With no file to wait for, this starts out true and no signal is ever sent; the game must
    // then end by itself.
    bool stopped = stopWhenOpen.empty();
    int status = 0;
    pid_t done = 0;
    // Polls about every 10 ms. The limit of 120 * 100 = 12000 rounds therefore comes to roughly
    // 120 seconds, a little more with the work done in each round.
    for (int waited = 0; done == 0; waited++) {
        // Gives 0 while the child runs, its pid once it has ended and -1 on error; both nonzero
        // results leave the loop.
        done = waitpid(pid, &status, WNOHANG);
        if (done != 0)
            break;
        // The signal must not come before SDL has installed its handler, or it would simply kill
        // the game and leave status -1. Waiting for a file that is opened late in start-up ensures
        // that.
        if (!stopped && HasOpen(pid, stopWhenOpen)) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        if (waited > RunLimitSeconds * 100) {
            // The blocking wait reaps the killed child. Its status then says "signalled", so
            // run.status keeps its -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game did not end by itself";
            break;
        }
        usleep(10000);
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // Read after the child has ended, so the output is complete.
    run.out = HarnessReadFile(outPath);
    run.err = HarnessReadFile(errPath);
    fs::remove_all(scratch);
    return run;
}

// Sanitizers write to stderr. The "runtime error:" reports need this search because by default
// they don't stop the program or change its exit status.
void ExpectNoSanitizerReport(const GameRun& run, const std::string& what)
{
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(run.err.find(report), std::string::npos) << what << ": " << run.err;
}

// The library's error text for a step, made the same way in this process
// from the same working directory.
enum class Step { Icon, Texture, Chunk, Music, Font };

// Asking the library avoids hard-coding texts that differ between library versions. The path stays
// relative, as the game uses it, because the text may contain it; hence the change of directory,
// which affects the whole process and is undone before returning.
std::string LibraryError(const std::string& cwd, Step step, const std::string& path)
{
    char saved[4096];
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    // Clears older errors, so an empty result means that the load worked. The caller treats that
    // as a mistake in its test case.
    SDL_ClearError();
    switch (step) {
    case Step::Icon:
    case Step::Texture:
        SDL_FreeSurface(IMG_Load(path.c_str()));
        break;
    // The 1 hands the stream over to Mix_LoadWAV_RW, which closes it whether or not the load
    // works.
    case Step::Chunk:
        // The game opens the stream itself first, so a missing file is SDL's text.
        if (SDL_RWops* stream = SDL_RWFromFile(path.c_str(), "rb"))
            Mix_FreeChunk(Mix_LoadWAV_RW(stream, 1));
        break;
    case Step::Music:
        Mix_FreeMusic(Mix_LoadMUS(path.c_str()));
        break;
    case Step::Font:
        TTF_CloseFont(TTF_OpenFont(path.c_str(), 20));
        break;
    }
    // Copied into a string before the clear, because SDL_GetError returns a pointer to SDL's own
    // buffer.
    std::string error = SDL_GetError();
    SDL_ClearError();
    EXPECT_EQ(chdir(saved), 0);
    return error;
}

// The text the game prints before the reason. Icon and Texture both go through IMG_Load but are
// worded differently, so the line also shows which of the two loads failed.
std::string FailureLine(Step step)
{
    switch (step) {
    case Step::Icon:
        return "IMG_Load failed: ";
    case Step::Texture:
        return "Failed to IMG_Load: ";
    case Step::Chunk:
        return "Mix_LoadWAV failed: ";
    case Step::Music:
        return "Mix_LoadMUS failed: ";
    case Step::Font:
        return "TTF_OpenFont failed: ";
    }
    return "";
}

class StartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HarnessMediaOpen();
    }
    static void TearDownTestSuite()
    {
        HarnessMediaClose();
    }

    void SetUp() override
    {
        // The source of the copies. Tests change their copies and leave this folder as it was
        // built.
        data = fs::path(HarnessBuildDir()) / "data";
        ASSERT_TRUE(fs::exists(data / "graphics" / "icon.png")) << "the data folder is built with the game";
        home = HarnessTempDir();
    }
    void TearDown() override
    {
        for (const std::string& dir : scratch)
            fs::remove_all(dir);
        fs::remove_all(home);
    }
    // A working directory holding a copy of the data folder without one file.
    std::string GameFolderWithout(const std::string& missing)
    {
        // Recorded before the copying starts, so TearDown removes the folder even if the copy
        // throws.
        std::string dir = HarnessTempDir();
        scratch.push_back(dir);
        fs::copy(data, fs::path(dir) / "data", fs::copy_options::recursive);
        // An empty name gives a complete copy. Otherwise the name includes "data/", and removing a
        // file that isn't there fails the test, which catches a renamed data file.
        if (!missing.empty()) {
            EXPECT_TRUE(fs::remove(fs::path(dir) / missing)) << missing;
        }
        return dir;
    }

    fs::path data;
    // Passed to the child as HOME and new for each test, so runs don't touch the real home folder.
    std::string home;
    std::vector<std::string> scratch;
};

// The first lines of every start-up that got past the font library.
const std::vector<std::string> MediaLines = {
    "SDL initialisation succeeded",
    "SDL_CreateWindow succeeded",
    "SDL_CreateRenderer succeeded",
    "Mix_OpenAudio succeeded",
};

}  // namespace

TEST_F(StartupTest, MissingFileStopsWithItsOneLineAndStatusOne)
{
    // Covers each Step value at least once. The missing and path columns differ only in the "*"
    // row, where the icon is the first file the game fails on.
    struct Case {
        const char* missing;  // under the game folder; "*" for a folder with no data at all
        Step step;
        const char* path;  // as the game opens it
    } cases[] = {
        {"data/graphics/icon.png", Step::Icon, "data/graphics/icon.png"},
        {"*", Step::Icon, "data/graphics/icon.png"},
        {"data/graphics/penguin_blue.png", Step::Texture, "data/graphics/penguin_blue.png"},
        {"data/graphics/floor3.png", Step::Texture, "data/graphics/floor3.png"},
        {"data/sounds/lose.ogg", Step::Chunk, "data/sounds/lose.ogg"},
        {"data/sounds/roll.ogg", Step::Chunk, "data/sounds/roll.ogg"},
        {"data/sounds/quack.ogg", Step::Chunk, "data/sounds/quack.ogg"},
        {"data/sounds/music.ogg", Step::Music, "data/sounds/music.ogg"},
        {"data/LondrinaSolid-Regular.otf", Step::Font, "data/LondrinaSolid-Regular.otf"},
    };
    for (const Case& c : cases) {
        std::string what = c.missing;
        // GameFolderWithout records its own folder for removal; the bare one for "*" has to be
        // added here.
        std::string cwd = what == "*" ? HarnessTempDir() : GameFolderWithout(c.missing);
        if (what == "*")
            scratch.push_back(cwd);
        // Must run on the same folder as the game, with the file already gone.
        std::string error = LibraryError(cwd, c.step, c.path);
        ASSERT_FALSE(error.empty()) << what;
        std::string expected = FailureLine(c.step) + error;

        GameRun run = RunGame(cwd, home);
        EXPECT_EQ(run.status, 1) << what;
        std::vector<std::string> lines;
        for (const std::string& line : HarnessLines(run.out))
            if (!IsPhysicsBanner(line))
                lines.push_back(line);
        // Four media lines, the TTF_Init line and the failure line make six. Stopping here also
        // keeps the range of the next check within bounds.
        ASSERT_GE(lines.size(), MediaLines.size() + 2) << what << ":\n" << run.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + MediaLines.size()), MediaLines) << what;
        EXPECT_EQ(lines.back(), expected) << what << ":\n" << run.out;
        // Whatever the library, the line says which file is missing.
        EXPECT_NE(lines.back().find(c.path), std::string::npos) << what << ": " << lines.back();
        // Checks the raw output as well, since the split lines wouldn't show whether the final
        // newline is there. The extra 1 stands for that newline.
        EXPECT_EQ(run.out.substr(run.out.size() - expected.size() - 1), expected + "\n")
            << what << ": nothing after the failure line";
        // The reason is printed once, and nothing else failed on the way.
        for (size_t i = 0; i + 1 < lines.size(); i++)
            EXPECT_EQ(lines[i].find("ail"), std::string::npos) << what << ": " << lines[i];
        // Holds for the icon cases too, so the font library must be started before the first data
        // file is loaded.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "TTF_Init succeeded"), lines.end()) << what;
        ExpectNoSanitizerReport(run, what);
    }
}

TEST_F(StartupTest, SheetSmallerThanOneFrameStopsWithItsOneLineAndStatusOne)
{
    // Two rows miss by a single pixel: 168 against a frame width of 169 with the height just
    // right, and a height of 20 against 21 with width to spare (105 = 5 * 21). The 1x1 sheet is
    // too small both ways.
    struct Case {
        const char* sheet;  // replaced by a blank picture of the given size
        int w, h;
        const char* line;
    } cases[] = {
        {"data/graphics/anim.png", 168, 40,
         "Failed to cut data/graphics/anim.png into frames: the sheet is 168x40, one frame is 169x40"},
        {"data/graphics/sparks.png", 1, 1,
         "Failed to cut data/graphics/sparks.png into frames: the sheet is 1x1, one frame is 4x4"},
        {"data/graphics/tail.png", 105, 20,
         "Failed to cut data/graphics/tail.png into frames: the sheet is 105x20, one frame is 21x21"},
    };
    for (const Case& c : cases) {
        std::string cwd = GameFolderWithout("");
        // A valid PNG of the wrong size, so loading succeeds and the failure must come from
        // cutting it into frames.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_EQ(IMG_SavePNG(s, (cwd + "/" + c.sheet).c_str()), 0) << c.sheet;
        SDL_FreeSurface(s);

        GameRun run = RunGame(cwd, home);
        EXPECT_EQ(run.status, 1) << c.sheet << ":\n" << run.out << run.err;
        EXPECT_GE(run.out.size(), strlen(c.line) + 1);
        EXPECT_EQ(run.out.substr(run.out.size() - strlen(c.line) - 1), std::string(c.line) + "\n")
            << c.sheet << ": the reason is the last line:\n"
            << run.out;
        std::vector<std::string> lines = HarnessLines(run.out);
        // "ail" matches both "Failed" and "failed", as the two wordings in FailureLine need.
        // Writing i + 1 < size leaves out the last line and avoids unsigned wrap-around when there
        // are no lines.
        for (size_t i = 0; i + 1 < lines.size(); i++)
            EXPECT_EQ(lines[i].find("ail"), std::string::npos) << c.sheet << ": " << lines[i];
        ExpectNoSanitizerReport(run, c.sheet);
    }
}

TEST_F(StartupTest, FailedSdlStartStopsBeforeAnythingElse)
{
    // The data folder is complete, so the unknown video driver is the one cause of failure.
    GameRun run = RunGame(GameFolderWithout(""), home, "", "no-such-video-driver");
    EXPECT_EQ(run.status, 1);
    const std::string prefix = "SDL initialisation failed: ";
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
    // Beyond the prefix, one character is the newline; anything more is the reason.
    EXPECT_GT(run.out.size(), prefix.size() + 1) << "the library's reason is filled in";
    EXPECT_EQ(HarnessLines(run.out).size(), 1u) << run.out;
    ExpectNoSanitizerReport(run, "no video driver");
}

TEST_F(StartupTest, FullStartUpRunsUntilQuitAndEndsWithStatusZero)
{
    std::string cwd = GameFolderWithout("");
    // The font is the last file opened and stays open: start-up is nearly done.
    GameRun run = RunGame(cwd, home, "LondrinaSolid-Regular.otf");
    // Status 0 also shows that SIGTERM was handled as a quit: a game killed by it would give -1.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> lines = HarnessLines(run.out);
    ASSERT_GE(lines.size(), MediaLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + MediaLines.size()), MediaLines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TTF_Init succeeded"), lines.end());
    // Here the last line is checked too, since no failure is expected at all.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("ail"), std::string::npos) << line;
    ExpectNoSanitizerReport(run, "full start-up");
}

// --replay with a file that cannot be watched: its one line, then the title
// screen as always (quit normally); --replay without a file never starts.
TEST_F(StartupTest, AReplayFileThatCannotBeWatchedGetsItsLineAndTheTitleScreen)
{
    std::string cwd = GameFolderWithout("");
    HarnessWriteFile(home + "/round.replay", "not a round at all");
    // The signal waits for the font to be opened, so status 0 means that start-up went on to that
    // point despite the bad file.
    GameRun run = RunGame(cwd, home, "LondrinaSolid-Regular.otf", "dummy", {"--replay", home + "/round.replay"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> lines = HarnessLines(run.out);
    // The message gives the bare file name, without the folder it was passed with.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "round.replay is not a replay"), lines.end()) << run.out;
    ExpectNoSanitizerReport(run, "a bad replay file");

    // Status 2 sets a wrong command line apart from a failed start-up, which gives 1. The empty
    // stdout shows that the arguments are checked before SDL's first line is printed.
    run = RunGame(cwd, home, "", "dummy", {"--replay"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "norvane: --replay takes one file (try 'norvane --help')\n");
}

TEST(StartupInProcess, InitializeFillsEveryGlobalAndFinalizeClearsThem)
{
    ::testing::internal::CaptureStdout();
    // Only the start is captured. The capture must end before the ASSERT, which may leave the test
    // and needs the text for its message.
    bool started = HarnessGameStart();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    EXPECT_TRUE(running);
    EXPECT_EQ(exitCode, 0);

    EXPECT_NE(Window, nullptr);
    EXPECT_NE(Renderer, nullptr);
    EXPECT_NE(icon, nullptr);
    for (const Tex& t : PlayerSpritesheets)
        EXPECT_TRUE(t.texture && t.w > 0 && t.h > 0);
    EXPECT_TRUE(PickupTex.texture && PickupTex.w > 0);
    for (const Animation* a : {&Spark, &SparkRed, &Tail}) {
        EXPECT_NE(a->tex.texture, nullptr);
        EXPECT_EQ(a->frame, 0);
    }
    // The same frame sizes, 4x4 and 21x21, appear in the messages for sheets that are too small.
    EXPECT_EQ(Spark.frameW, 4);
    EXPECT_EQ(Spark.fps, 20);
    EXPECT_EQ(SparkRed.frameH, 4);
    EXPECT_EQ(Tail.frameW, 21);
    EXPECT_EQ(Tail.frameH, 21);
    EXPECT_EQ(Tail.fps, 15);
    for (Mix_Chunk* c : {SoundBeep, SoundPlayerBounce, SoundStart, SoundLose, SoundScore, SoundPlayerRoll,
                         SoundPlayerCalls[0], SoundPlayerCalls[1], SoundPlayerCalls[2], SoundPlayerCalls[3]})
        EXPECT_NE(c, nullptr);
    for (int slot = 0; slot < 4; slot++) {
        // -1 means that the slot holds no channel, as expected before a round has played a sound.
        EXPECT_EQ(SoundRollChannel(slot), -1);
        EXPECT_EQ(SoundCallChannel(slot), -1);
    }
    EXPECT_NE(music, nullptr);
    EXPECT_TRUE(Mix_PlayingMusic());
    // A volume of -1 only asks for the current value, on a scale from 0 to 128.
    EXPECT_EQ(Mix_VolumeMusic(-1), 24);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(hsFont, nullptr);
    EXPECT_GT(TTF_FontHeight(font), TTF_FontHeight(hsFont));
    // SDL_QUERY reads the cursor state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    int w = 0, h = 0;
    // The logical size is what drawing code works in; it doesn't follow the size of the resizable
    // window.
    SDL_RenderGetLogicalSize(Renderer, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(SDL_GetWindowFlags(Window) & SDL_WINDOW_RESIZABLE, (Uint32)SDL_WINDOW_RESIZABLE);
    EXPECT_STREQ(SDL_GetWindowTitle(Window), "Norvane");
    ASSERT_TRUE(GatherInput && DoLogic && OutputFrame) << "the title screen is installed";

    std::vector<std::string> lines = HarnessLines(out);
    std::vector<std::string> ours;
    // Leaves out the physics banner and lines starting with "Error: ". What remains must equal the
    // expected list exactly, so an extra, missing or reordered line fails.
    for (const std::string& line : lines)
        if (!IsPhysicsBanner(line) && line.rfind("Error: ", 0) != 0)
            ours.push_back(line);
    std::vector<std::string> expected = MediaLines;
    expected.push_back("TTF_Init succeeded");
    EXPECT_EQ(ours, expected) << out;

    EXPECT_TRUE(HarnessRunFrames(30));

    HarnessGameStop();
    // Null after the stop shows that the globals were reset and don't keep pointing at released
    // objects.
    EXPECT_EQ(icon, nullptr);
    EXPECT_EQ(music, nullptr);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(PlayerSpritesheets[0].texture, nullptr);
    EXPECT_EQ(SoundPlayerRoll, nullptr);
}

// Which loader reads a data file, by its place and kind.
Step StepOf(const std::string& path)
{
    // Icon and music are recognised by full path first, because their extensions are shared with
    // other kinds: roll.ogg must become Chunk and floor3.png Texture.
    if (path == "data/graphics/icon.png")
        return Step::Icon;
    if (path == "data/sounds/music.ogg")
        return Step::Music;
    std::string ext = fs::path(path).extension().string();
    return ext == ".otf" ? Step::Font : ext == ".ogg" ? Step::Chunk : Step::Texture;
}

// The game stopped with status 1 on line, its last, with nothing failing before it.
void ExpectStoppedWith(const GameRun& run, const std::string& line, const std::string& what)
{
    EXPECT_EQ(run.status, 1) << what << ":\n" << run.out;
    std::vector<std::string> lines = HarnessLines(run.out);
    // Guards lines.back() below. In a helper, ASSERT leaves only the helper, so the calling test
    // goes on.
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.back(), line) << what << ":\n" << run.out;
    for (size_t i = 0; i + 1 < lines.size(); i++)
        EXPECT_EQ(lines[i].find("ail"), std::string::npos) << what << ": " << lines[i];
    ExpectNoSanitizerReport(run, what);
}

TEST_F(StartupTest, EveryDataFileThatCannotBeReadStopsWithALineThatNamesIt)
{
    // Each picture, sound and font in turn replaced by bytes of no such kind.
    std::vector<std::string> files;
    // The list is read from the folder itself, so a newly added picture, sound or font is tested
    // without a change here.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(data)) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".png" || ext == ".ogg" || ext == ".otf"))
            files.push_back("data/" + fs::relative(e.path(), data).string());
    }
    // Without this, an empty or wrong folder would let the loop pass without testing anything.
    ASSERT_GE(files.size(), 30u);
    for (const std::string& file : files) {
        std::string cwd = GameFolderWithout(file);
        std::string junk;
        // 64 repeats of 33 characters give 2112 bytes, so the load fails on the contents and not
        // because the file is nearly empty.
        for (int i = 0; i < 64; i++)
            junk += "not a picture, a sound or a font ";
        HarnessWriteFile(cwd + "/" + file, junk);
        GameRun run = RunGame(cwd, home);
        ASSERT_FALSE(HarnessLines(run.out).empty()) << file;
        std::string last = HarnessLines(run.out).back();
        // Only the prefix and the file name are checked, as the library's reason differs by kind
        // of file. Since last is then passed on as the expected line, ExpectStoppedWith adds the
        // status, the earlier lines and the sanitizer check.
        EXPECT_EQ(last.rfind(FailureLine(StepOf(file)), 0), 0u) << file << ": " << last;
        EXPECT_NE(last.find(file), std::string::npos) << file << ": " << last;
        ExpectStoppedWith(run, last, file);
        // Removed at once, so that thirty or more copies of the data folder don't pile up.
        // TearDown meets the path again, and remove_all accepts one that no longer exists.
        fs::remove_all(cwd);
    }
}

TEST_F(StartupTest, ADataFileThatIsNoRegularFileOrTooLargeIsNotReadAndStopsStartUp)
{
    // Reading these carelessly would not fail but hang or never end: opening a FIFO blocks until
    // there is a writer, and /dev/zero has no end.
    struct Case {
        const char* file;
        const char* what;
        // Creates the odd file and returns 0 on success, as the system calls do. truncate needs an
        // existing file, so the oversized case writes an empty one first and then extends it to
        // one byte above the limit.
        std::function<int(const std::string&)> make;
        // Follows the file name directly, hence the leading space.
        std::string reason;
    } cases[] = {
        {"data/sounds/roll.ogg", "a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644); },
         " is not a regular file"},
        {"data/sounds/music.ogg", "a link to /dev/zero",
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }, " is not a regular file"},
        {"data/LondrinaSolid-Regular.otf", "a link to /dev/zero",
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }, " is not a regular file"},
        {"data/graphics/floor2.png", "a folder", [](const std::string& p) { return mkdir(p.c_str(), 0755); },
         " is not a regular file"},
        {"data/graphics/icon.png", "a file beyond the bound",
         [](const std::string& p) { return truncate((HarnessWriteFile(p, ""), p).c_str(), DataFileSizeLimit + 1); },
         " is larger than any data file (" + std::to_string(DataFileSizeLimit + 1) + " bytes)"},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.file) + " as " + c.what;
        // The original has to be removed first, because mkfifo, symlink and mkdir fail when the
        // name exists.
        std::string cwd = GameFolderWithout(c.file);
        ASSERT_EQ(c.make(cwd + "/" + c.file), 0) << what;
        GameRun run = RunGame(cwd, home);
        // For the FIFO this expects "Mix_LoadWAV failed: data/sounds/roll.ogg is not a regular
        // file". A game that hung on the file would be killed at the run limit and show status -1
        // instead of 1.
        ExpectStoppedWith(run, FailureLine(StepOf(c.file)) + c.file + c.reason, what);
        fs::remove_all(cwd);
    }
}
