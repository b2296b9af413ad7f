// test_score_file -- the best-score file in the home folder: paths, files it must not touch, links, rewrites, copies.
#include "high_score.h"
#include "platform_file.h"
#include "score_file.h"
#include "test_store_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

TEST_F(HighScoreStore, FirstRunReportsTheMissingFileThenWritesOneWellFormedLine)
{
    std::string out = Printed([] { HighScoresInit(); });
    EXPECT_EQ(out, ErrorLine("open"));
    EXPECT_EQ(HighScores.size, 0u);

    time_t before = time(nullptr);
    out = Printed([] { HighScoresAdd(3); });
    time_t after = time(nullptr);
    EXPECT_EQ(out, "");

    std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
    ASSERT_EQ(lines.size(), 1u);
    HighScore e;
    ASSERT_TRUE(HighScoreParseLine(lines[0].c_str(), &e)) << lines[0];
    EXPECT_EQ(e.score, 3);
    EXPECT_GE(e.time, before);
    EXPECT_LE(e.time, after);
    // Only the table itself is left in the folder, with the mode a plain create gives.
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A folder of path length exactly n under base, made of 200-byte names.
std::string DeepFolder(std::string base, size_t n)
{
    while (base.size() < n) {
        size_t step = std::min<size_t>(200, n - base.size() - 1);
        if (step == 0)
            step = 1;
        base += "/" + std::string(step, 'd');
        if (mkdir(base.c_str(), 0755) != 0)
            return "";
    }
    return base;
}

TEST_F(HighScoreStore, AnyHomeThePathsFitIsUsedAndALongerOneIsSaid)
{
    // HOME, "/", "norvane_high_scores" and ".conf": 25 bytes beyond HOME,
    // and the replace's own file 7 more, within the 4095 a path may have.
    const size_t suffix = std::string("/norvane_high_scores.conf").size();
    const size_t longest = 4095 - 7 - suffix;
    struct Case {
        size_t length;
        bool kept;
    };
    // 621 bytes, as a real home folder had; the longest; one byte more.
    const Case cases[] = {{621, true}, {longest, true}, {longest + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string deep = DeepFolder(HarnessTempDir(), c.length);
        ASSERT_EQ(deep.size(), c.length);
        setenv("HOME", deep.c_str(), 1);
        HighScoresFree();
        std::string start = Printed([] { HighScoresInit(); });
        std::string round = Printed([] { HighScoresAdd(4); });
        EXPECT_EQ(Scores(), std::vector<int>{4});
        if (c.kept) {
            EXPECT_EQ(start, "Error: cannot open config file " + deep + "/norvane_high_scores.conf\n");
            EXPECT_EQ(round, "");
            EXPECT_EQ(HarnessLines(HarnessReadFile(deep + "/norvane_high_scores.conf")).size(), 1u);
            EXPECT_EQ(FolderEntries(deep), std::vector<std::string>{"norvane_high_scores.conf"});
            EXPECT_EQ(HighScoresTrouble(), nullptr);
        } else {
            const std::string said = "Error: config file path too long: the home folder's path has " +
                std::to_string(c.length) + " bytes, at most " + std::to_string(longest) + " are taken\n";
            EXPECT_EQ(start, said);
            EXPECT_EQ(round, said);
            EXPECT_EQ(FolderEntries(deep).size(), 0u);
            ASSERT_NE(HighScoresTrouble(), nullptr);
            EXPECT_STREQ(HighScoresTrouble(), "Home path too long: scores not kept");
        }
    }
    char path[64];
    GetConfigFilePath(path, sizeof path, "norvane_high_scores");
    EXPECT_STREQ(path, "");  // a path longer than the buffer is none
}

TEST_F(HighScoreStore, WithoutHomeTheTableLivesInMemoryOnly)
{
    // An empty HOME is no folder either: it must not become the root folder.
    for (const char* value : {(const char*)nullptr, ""}) {
        SCOPED_TRACE(value ? "empty HOME" : "no HOME");
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
        HighScoresFree();
        EXPECT_EQ(Printed([] { HighScoresInit(); }), "Error: cannot find config file path\n");
        EXPECT_EQ(Printed([] { HighScoresAdd(6); }), "Error: cannot find config file path\n");
        EXPECT_EQ(Scores(), std::vector<int>{6});
    }
    setenv("HOME", home.c_str(), 1);
}

TEST_F(HighScoreStore, AFolderThatCannotBeWrittenKeepsTheEntryInMemoryAndTheOldFile)
{
    // A folder that is not there, and a HOME that is a plain file.
    for (std::string bad : {home + "/missing", home + "/plain"}) {
        SCOPED_TRACE(bad);
        HarnessWriteFile(home + "/plain", "not a folder");
        setenv("HOME", bad.c_str(), 1);
        HighScoresFree();
        HighScoresInit();
        std::string out = Printed([] { HighScoresAdd(7); });
        EXPECT_EQ(out, "Error: cannot open config file " + bad + "/norvane_high_scores.conf\n");
        EXPECT_EQ(Scores(), std::vector<int>{7});
        // Said on screen too, not only on the standard output.
        ASSERT_NE(HighScoresTrouble(), nullptr);
        EXPECT_STREQ(HighScoresTrouble(), "Scores could not be saved to disk");
        EXPECT_FALSE(HighScoresSaving());
    }

    // A real folder without write permission, seen by a user other than its
    // owner (root would write anyway), in a child process.
    std::string old = OldLine(10, 1) + "\n" + OldLine(5, 2) + "\n";
    HarnessWriteFile(FilePath(), old);
    ASSERT_EQ(chmod(FilePath().c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.c_str(), 0555), 0);
    setenv("HOME", home.c_str(), 1);
    std::string printed;
    int status = RoundAsNobody(7, {10, 7, 5}, &printed);
    chmod(home.c_str(), 0700);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, ErrorLine("open"));
    EXPECT_EQ(HarnessReadFile(FilePath()), old);
}

// What sits at path, as lstat sees it, and where a link points.
std::string PathKind(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char to[1024];
        ssize_t n = readlink(path.c_str(), to, sizeof to);
        return "a link to " + std::string(to, n > 0 ? (size_t)n : 0);
    }
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISREG(st.st_mode))
        return "a file of mode " + std::to_string(st.st_mode & 0777);
    return "something else";
}

// The child runs as nobody in a HOME of nobody's, so that a rewrite that should
// not happen is not stopped by permissions instead (nor, as root, replaces a
// device).
void GiveToNobody(const std::string& path)
{
    if (getuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), NobodyId, NobodyId), 0) << path;
    }
}

TEST_F(HighScoreStore, ASpecialFileAtThePathIsNeitherReadForEverNorReplaced)
{
    struct Case {
        const char* what;
        std::function<int(const char*)> make;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
        {"a link to /dev/urandom", [](const char* p) { return symlink("/dev/urandom", p); }},
        {"a FIFO", [](const char* p) { return mkfifo(p, 0666); }},
        {"a folder", [](const char* p) { return mkdir(p, 0755); }},
        {"a link to itself", [](const char* p) { return symlink(p, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home = HarnessTempDir();
        setenv("HOME", home.c_str(), 1);
        GiveToNobody(home);
        ASSERT_EQ(c.make(FilePath().c_str()), 0);
        std::string before = PathKind(FilePath());
        std::string printed;
        int status = RoundAsNobody(5, {5}, &printed);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(printed, ErrorLine("open") + ErrorLine("write"));
        EXPECT_EQ(PathKind(FilePath()), before);
        EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
    }
}

TEST_F(HighScoreStore, AFileLargerThanAnyTableIsReadToTheBoundAndKept)
{
    std::string file = OldLine(30, 1) + "\n" + OldLine(20, 2) + "\n" + OldLine(10, 3) + "\n";
    // Lines of no table to twice the bound, then one that reading stops before.
    const std::string junk = std::string(79, 'x') + "\n";
    while (file.size() < 2 << 20)
        file += junk;
    file += OldLine(999, 4) + "\n";
    HarnessWriteFile(FilePath(), file);

    EXPECT_EQ(Printed([] { HighScoresInit(); }), ErrorLine("read"));
    EXPECT_EQ(Scores(), (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(Printed([] { HighScoresAdd(15); }), ErrorLine("write"));
    EXPECT_EQ(Scores(), (std::vector<int>{30, 20, 15, 10}));
    EXPECT_TRUE(HarnessReadFile(FilePath()) == file);
}

TEST_F(HighScoreStore, ATableThePlayerCannotReadOrWriteIsNotReplaced)
{
    struct Case {
        mode_t mode;
        std::vector<int> scores;  // in the child after the round
        std::string printed;
    };
    const Case cases[] = {
        {0000, {7}, ErrorLine("open") + ErrorLine("write")},  // unread: the round stays in memory
        {0444, {10, 7, 5}, ErrorLine("open")},                // as the plain open for writing fails
    };
    const std::string old = OldLine(10, 1) + "\n" + OldLine(5, 2) + "\n";
    GiveToNobody(home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HarnessWriteFile(FilePath(), old);
        GiveToNobody(FilePath());
        ASSERT_EQ(chmod(FilePath().c_str(), c.mode), 0);
        std::string printed;
        int status = RoundAsNobody(7, c.scores, &printed);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(PathKind(FilePath()), "a file of mode " + std::to_string(c.mode));
        EXPECT_EQ(HarnessReadFile(FilePath()), old);
        EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
    }
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HighScoreStore, ALinkedTableIsRewrittenWhereTheLinksLeadAndTheyStayLinks)
{
    // The table in a folder of its own, reached through an absolute link in
    // HOME and a relative one beside the table.
    std::string other = HarnessTempDir();
    std::string old = OldLine(10, 1) + "\n" + OldLine(5, 2) + "\n";
    HarnessWriteFile(other + "/scores.txt", old);
    ASSERT_EQ(chmod((other + "/scores.txt").c_str(), 0640), 0);
    ASSERT_EQ(symlink("scores.txt", (other + "/hop").c_str()), 0);
    ASSERT_EQ(symlink((other + "/hop").c_str(), FilePath().c_str()), 0);

    HighScoresInit();
    ASSERT_EQ(Scores(), (std::vector<int>{10, 5}));
    EXPECT_EQ(Printed([] { HighScoresAdd(7); }), "");
    EXPECT_EQ(PathKind(FilePath()), "a link to " + other + "/hop");
    EXPECT_EQ(PathKind(other + "/hop"), "a link to scores.txt");
    EXPECT_EQ(PathKind(other + "/scores.txt"), "a file of mode " + std::to_string(0640));
    std::vector<std::string> lines = HarnessLines(HarnessReadFile(other + "/scores.txt"));
    ASSERT_EQ(lines.size(), 3u);
    HighScore e;
    EXPECT_EQ(lines[0], OldLine(10, 1));
    EXPECT_TRUE(HighScoreParseLine(lines[1].c_str(), &e) && e.score == 7) << lines[1];
    EXPECT_EQ(lines[2], OldLine(5, 2));
    EXPECT_EQ(Sorted(FolderEntries(other)), (std::vector<std::string>{"hop", "scores.txt"}));
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});

    // A link to a table not made yet: the first round makes it where the link points.
    HighScoresFree();
    ASSERT_EQ(unlink(FilePath().c_str()), 0);
    ASSERT_EQ(symlink((other + "/new.txt").c_str(), FilePath().c_str()), 0);
    EXPECT_EQ(Printed([] { HighScoresInit(); }), ErrorLine("open"));
    EXPECT_EQ(Printed([] { HighScoresAdd(3); }), "");
    EXPECT_EQ(PathKind(FilePath()), "a link to " + other + "/new.txt");
    lines = HarnessLines(HarnessReadFile(other + "/new.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(HighScoreParseLine(lines[0].c_str(), &e) && e.score == 3) << lines[0];
}

// Twenty lines, each as the game writes them.
void ExpectWholeTable(const std::string& text)
{
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = HarnessLines(text);
    ASSERT_EQ(lines.size(), 20u) << text;
    for (const std::string& line : lines) {
        HighScore e;
        EXPECT_TRUE(HighScoreParseLine(line.c_str(), &e)) << line;
    }
}

TEST_F(HighScoreStore, AFileSizeLimitFailsTheWriteAndLeavesTheOldFileUntouched)
{
    std::string old;
    for (int i = 0; i < 20; i++)
        old += OldLine(100 - i, i + 1) + "\n";
    HarnessWriteFile(FilePath(), old);
    std::string printed;
    int status = RunInChild(
        [] {
            // Writes beyond 64 bytes fail as on a full disk; the signal such
            // a write raises must not kill the game.
            struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            HighScoresInit();
            HighScoresAdd(50);
            struct sigaction after;
            sigaction(SIGXFSZ, nullptr, &after);
            if (after.sa_handler != SIG_DFL)
                return 4;
            // The full disk is said on screen too.
            if (!HighScoresTrouble() || strcmp(HighScoresTrouble(), "Scores could not be saved to disk") != 0)
                return 5;
            return HighScores.size == 21 ? 0 : 3;
        },
        &printed);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, ErrorLine("write"));
    EXPECT_EQ(HarnessReadFile(FilePath()), old);
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
}

TEST_F(HighScoreStore, AKillDuringTheWriteLeavesAWholeTableAndTheNextStartClearsItsLeftovers)
{
    std::string old;
    for (int i = 0; i < 20; i++)
        old += OldLine(100 - i, i + 1) + "\n";
    HarnessWriteFile(FilePath(), old);
    // Near misses of the rewrite's own names, which are not its to remove.
    const std::string table = "norvane_high_scores.conf";
    std::vector<std::string> keep = {table + ".abc12",      table + ".abc1234",  table + ".ab_12X", table + "Xabc123",
                                     table + ".abc123.bak", "other.conf.abc123", table + ".DIR123", table + ".LNK123"};
    for (size_t i = 0; i + 2 < keep.size(); i++)
        HarnessWriteFile(home + "/" + keep[i], "not a table\n");
    ASSERT_EQ(mkdir((home + "/" + table + ".DIR123").c_str(), 0755), 0);
    ASSERT_EQ(symlink(table.c_str(), (home + "/" + table + ".LNK123").c_str()), 0);
    // A copy killed while it held the lock leaves the lock's file too: it
    // locks nothing once its holder is gone, and the next start removes it.
    const std::string lock = table + ".lock";
    auto leftovers = [&] {
        std::vector<std::string> found;
        for (const std::string& name : FolderEntries(home))
            if (name != table && name != lock && std::find(keep.begin(), keep.end(), name) == keep.end())
                found.push_back(name);
        return found;
    };

    srand(7);
    int killedMidWrite = 0;
    for (int round = 0; round < 150; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HighScoresInit();
            for (int score = 0;; score++)
                HighScoresAdd(score % 200);
        }
        usleep((useconds_t)(rand() % 4000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        ExpectWholeTable(HarnessReadFile(FilePath()));
        // A new table that never got its rename is left beside the old one;
        // each start removes those of the runs before it, so they never pile up.
        std::vector<std::string> left = leftovers();
        ASSERT_LE(left.size(), 1u) << left[0] << " and " << left[1];
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
        killedMidWrite += (int)left.size();
    }
    RecordProperty("KilledMidWrite", killedMidWrite);

    // Whether or not the last kill left one, a start clears this one too.
    HarnessWriteFile(home + "/" + table + ".Ab3xZ9", OldLine(1, 1) + "\n");
    HighScoresInit();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(PathKind(home + "/" + lock), "nothing");
    std::vector<std::string> kept;
    for (const std::string& name : keep) {
        struct stat st;
        if (lstat((home + "/" + name).c_str(), &st) == 0)
            kept.push_back(name);
    }
    EXPECT_EQ(kept, keep);
    ExpectWholeTable(HarnessReadFile(FilePath()));
}

}  // namespace

TEST_F(HighScoreStore, ARoundPlayedAsRootLeavesTheTableToItsOwner)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root, to play a round as root on a file of another user's";
    const std::string old = OldLine(10, 1) + "\n" + OldLine(5, 2) + "\n";
    HarnessWriteFile(FilePath(), old);
    GiveToNobody(home);
    GiveToNobody(FilePath());
    ASSERT_EQ(chmod(FilePath().c_str(), 0640), 0);

    HighScoresInit();
    EXPECT_EQ(Printed([] { HighScoresAdd(7); }), "");
    struct stat st;
    ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NobodyId);
    EXPECT_EQ(st.st_gid, NobodyId);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});

    // The user's next round still reads and writes the table.
    std::string printed;
    EXPECT_EQ(RoundAsNobody(3, {10, 7, 5, 3}, &printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(HarnessLines(HarnessReadFile(FilePath())).size(), 4u);
}

TEST_F(HighScoreStore, TwoCopiesEndingRoundsAtTheSameMomentKeepEveryRound)
{
    // Two running copies, started together, then ten rounds each as fast as
    // they can: every round's line is in the table, whatever the timing.
    constexpr int Rounds = 10;
    for (int attempt = 0; attempt < 20; attempt++) {
        SCOPED_TRACE(attempt);
        home = HarnessTempDir();
        setenv("HOME", home.c_str(), 1);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t copies[2];
        for (int copy = 0; copy < 2; copy++) {
            copies[copy] = fork();
            ASSERT_GE(copies[copy], 0);
            if (copies[copy] == 0) {
                alarm(30);
                close(go[1]);
                HighScoresInit();
                char byte = 'r';
                if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0)
                    _exit(2);
                for (int round = 0; round < Rounds; round++)
                    HighScoresAdd(100 * (copy + 1) + round);
                // As the game quits: a save that waits for the other copy's
                // lock gets its last wait.
                HighScoresSaveAtExit();
                _exit(0);
            }
        }
        // Both have read the table before either ends a round.
        char byte;
        for (int copy = 0; copy < 2; copy++)
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        close(go[0]);
        close(go[1]);  // both start at once
        for (pid_t copy : copies) {
            int status = 0;
            waitpid(copy, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::vector<int> written;
        for (const std::string& line : HarnessLines(HarnessReadFile(FilePath()))) {
            HighScore e;
            ASSERT_TRUE(HighScoreParseLine(line.c_str(), &e)) << line;
            written.push_back(e.score);
        }
        std::vector<int> every;
        for (int copy = 2; copy >= 1; copy--)
            for (int round = Rounds - 1; round >= 0; round--)
                every.push_back(100 * copy + round);
        ASSERT_EQ(written, every);
        ASSERT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
    }
}

// Another copy that holds the lock and never lets go (stopped, or stuck),
// in a child of its own; killed at the end.
struct LockHolder {
    pid_t pid = -1;
    bool held = false;

    explicit LockHolder(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            alarm(30);
            char byte = PlatformFileLock(path.c_str()) == PlatformLock::Taken ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1)
                _exit(2);
            pause();
            _exit(0);
        }
        char byte = 0;
        held = pid > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    void Release()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~LockHolder()
    {
        Release();
    }
};

TEST_F(HighScoreStore, ARoundLikeAnotherCopysInTheSameSecondIsARoundOfItsOwn)
{
    // This copy's round waits for the lock while the other copy writes a
    // round of the same score in the same second: both lines are kept.
    HighScoresInit();
    int held[2], go[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        alarm(30);
        char byte = PlatformFileLock(FilePath().c_str()) == PlatformLock::Taken ? 'y' : 'n';
        if (write(held[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
            _exit(2);
        // Its round: the line this copy's round will have.
        HarnessWriteFile(FilePath(), HarnessReadFile(FilePath() + ".line"));
        PlatformFileUnlock();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    HighScoresAdd(12);
    ASSERT_TRUE(HighScoresSaving());
    char line[HighScoreLineSize];
    ASSERT_TRUE(HighScoreFormatLine(&Entry(0), line, sizeof line));
    HarnessWriteFile(FilePath() + ".line", line);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    waitpid(other, nullptr, 0);
    unlink((FilePath() + ".line").c_str());
    HighScoresStep();
    EXPECT_FALSE(HighScoresSaving());
    std::string mine(line, strlen(line) - 1);
    EXPECT_EQ(HarnessLines(HarnessReadFile(FilePath())), (std::vector<std::string>{mine, mine}));
    EXPECT_EQ(Scores(), (std::vector<int>{12, 12}));
    for (int fd : {held[0], held[1], go[0], go[1]})
        close(fd);
}

TEST_F(HighScoreStore, ALockHeldLongIsWaitedForWithoutWritingAndSaidOnScreen)
{
    // The holder's rewrite in progress beside the table.
    const std::string inProgress = home + "/norvane_high_scores.conf.Ab3xZ9";
    HarnessWriteFile(inProgress, OldLine(1, 1) + "\n");
    HarnessWriteFile(FilePath(), OldLine(9, 1) + "\n");
    LockHolder holder(FilePath());
    ASSERT_TRUE(holder.held);

    // Starting while another copy saves is normal: nothing is said.
    EXPECT_EQ(Printed([] { HighScoresInit(); }), "");
    EXPECT_NE(PathKind(inProgress), "nothing") << "removed while its copy may still be writing it";
    // The round is kept and waits; the file is not written without the lock.
    EXPECT_EQ(Printed([] { HighScoresAdd(4); }), "");
    EXPECT_EQ(Scores(), (std::vector<int>{9, 4}));
    EXPECT_TRUE(HighScoresSaving());
    EXPECT_EQ(HighScoresTrouble(), nullptr) << "said before a wait that two saves at once take anyway";
    std::string printed = Printed([] {
        for (int step = 0; step < 120; step++)
            HighScoresStep();
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(HarnessReadFile(FilePath()), OldLine(9, 1) + "\n");
    ASSERT_NE(HighScoresTrouble(), nullptr);
    EXPECT_STREQ(HighScoresTrouble(), "Score waits: another copy is saving");
    // A second round waits with the first.
    HighScoresAdd(6);
    EXPECT_EQ(HarnessReadFile(FilePath()), OldLine(9, 1) + "\n");

    holder.Release();
    EXPECT_EQ(Printed([] { HighScoresStep(); }), "");
    EXPECT_FALSE(HighScoresSaving());
    EXPECT_EQ(HighScoresTrouble(), nullptr);
    std::vector<int> written;
    for (const std::string& line : HarnessLines(HarnessReadFile(FilePath()))) {
        HighScore e;
        ASSERT_TRUE(HighScoreParseLine(line.c_str(), &e)) << line;
        written.push_back(e.score);
    }
    EXPECT_EQ(written, (std::vector<int>{9, 6, 4}));
    // With the holder gone, the next start clears what it left.
    HighScoresFree();
    EXPECT_EQ(Printed([] { HighScoresInit(); }), "");
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
}

TEST_F(HighScoreStore, AtExitASaveThatStillWaitsGetsALastWaitAndSaysWhatItLoses)
{
    HighScoresInit();
    {
        // The other copy lets go as this one quits: the rounds are written.
        LockHolder holder(FilePath());
        ASSERT_TRUE(holder.held);
        HighScoresAdd(3);
        ASSERT_TRUE(HighScoresSaving());
        holder.Release();
        EXPECT_EQ(Printed([] { HighScoresSaveAtExit(); }), "");
        EXPECT_EQ(HarnessLines(HarnessReadFile(FilePath())).size(), 1u);
    }
    // One that never lets go: the game still ends, and says what is lost.
    LockHolder holder(FilePath());
    ASSERT_TRUE(holder.held);
    HighScoresAdd(4);
    HighScoresAdd(5);
    EXPECT_EQ(Printed([] { HighScoresSaveAtExit(); }), "Error: 2 rounds not saved: the config file stayed locked\n");
    EXPECT_EQ(HarnessLines(HarnessReadFile(FilePath())).size(), 1u);
}

// The copy whose save is slow (a busy disk, a network home folder): it holds
// the lock between its read and its rename until the test lets it go.
static int slowRelease = -1;
static int slowHolding = -1;
static void SlowDisk(void)
{
    char byte = 'h';
    if (write(slowHolding, &byte, 1) != 1 || read(slowRelease, &byte, 1) != 1)
        _exit(5);
}

TEST_F(HighScoreStore, ACopyWhoseSaveIsSlowLosesNoRoundOfTheOther)
{
    int holding[2], release[2];
    ASSERT_EQ(pipe(holding), 0);
    ASSERT_EQ(pipe(release), 0);
    HighScoresInit();  // this copy has read the empty table
    pid_t slow = fork();
    ASSERT_GE(slow, 0);
    if (slow == 0) {
        alarm(30);
        slowHolding = holding[1];
        slowRelease = release[0];
        HighScoresFree();
        HighScoresInit();
        ScoreFileSetHoldHook(SlowDisk);
        HighScoresAdd(100);
        _exit(HighScoresSaving() ? 3 : 0);
    }
    char byte;
    ASSERT_EQ(read(holding[0], &byte, 1), 1);  // it has read the table, and holds the lock

    // This copy's round ends meanwhile: its save returns at once, and waits.
    HighScoresAdd(200);
    EXPECT_TRUE(HighScoresSaving());
    for (int step = 0; step < 100; step++)
        HighScoresStep();
    EXPECT_TRUE(HighScoresSaving());
    EXPECT_EQ(HarnessReadFile(FilePath()), "") << "written while the other copy held the lock";

    ASSERT_EQ(write(release[1], "g", 1), 1);
    int status = 0;
    waitpid(slow, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    HighScoresStep();
    EXPECT_FALSE(HighScoresSaving());
    std::vector<int> written;
    for (const std::string& line : HarnessLines(HarnessReadFile(FilePath()))) {
        HighScore e;
        ASSERT_TRUE(HighScoreParseLine(line.c_str(), &e)) << line;
        written.push_back(e.score);
    }
    EXPECT_EQ(written, (std::vector<int>{200, 100}));
    for (int fd : {holding[0], holding[1], release[0], release[1]})
        close(fd);
}

TEST_F(HighScoreStore, AnOddFileAtTheLockPathIsSaidOnceAndTheRoundWaitsForIt)
{
    struct Case {
        const char* what;
        std::function<int(const std::string&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0755); }},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666); }},
        {"a dangling link", [](const std::string& p) { return symlink("/nowhere/at/all", p.c_str()); }},
        {"a link to a file",
         [](const std::string& p) {
             HarnessWriteFile(p + ".target", "");
             return symlink((p + ".target").c_str(), p.c_str());
         }},
        {"a file the player may not open",
         [](const std::string& p) {
             HarnessWriteFile(p, "");
             return chmod(p.c_str(), 0000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home = HarnessTempDir();
        setenv("HOME", home.c_str(), 1);
        GiveToNobody(home);
        const std::string lock = FilePath() + ".lock";
        ASSERT_EQ(c.make(lock), 0);
        std::string printed;
        // In a child as nobody, whom the mode binds: the round waits, the
        // line is on screen, and once the thing is gone the round is written.
        int status = RunInChild(
            [&lock] {
                if (!BecomeNobody())
                    return 2;
                HighScoresInit();
                HighScoresAdd(5);
                for (int step = 0; step < 10; step++)
                    HighScoresStep();
                const char* said = HighScoresTrouble();
                if (!HighScoresSaving() || !said || strcmp(said, "Score waits: .lock file in the way") != 0)
                    return 3;
                struct stat st;
                if (stat((lock.substr(0, lock.size() - 5)).c_str(), &st) == 0)
                    return 4;  // written without the lock
                if (rmdir(lock.c_str()) != 0 && unlink(lock.c_str()) != 0)
                    return 6;
                HighScoresStep();
                return !HighScoresSaving() && !HighScoresTrouble() ? 0 : 5;
            },
            &printed);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(printed,
                  "Error: cannot lock config file " + FilePath() + ": " + FilePath() + ".lock is not a lock file\n" +
                      ErrorLine("open"));
        std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
        ASSERT_EQ(lines.size(), 1u);
        HighScore e;
        EXPECT_TRUE(HighScoreParseLine(lines[0].c_str(), &e) && e.score == 5) << lines[0];
    }
}
