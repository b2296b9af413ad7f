// test_high_score -- the best-score table and its file: order, limits, time zones, paths and safe rewrites.
#include "harness.h"
#include "high_score.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

const HighScore& Entry(int i)
{
    return *(const HighScore*)CArrayGet(&HighScores, i);
}

std::vector<int> Scores()
{
    std::vector<int> s;
    for (uint32_t i = 0; i < HighScores.size; i++)
        s.push_back(Entry((int)i).score);
    return s;
}

// A file line for score at day d of January 2020, so that lines are told apart.
std::string OldLine(int score, int day)
{
    char line[64];
    snprintf(line, sizeof line, "%d 2020-01-%02d 12:00:00", score, day);
    return line;
}

// Runs body in a forked child whose standard output is captured into
// *printed; returns the child's exit status, or -1 when it did not exit.
int RunInChild(const std::function<int()>& body, std::string* printed)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        dup2(out[1], 1);
        int status = body();
        fflush(stdout);
        _exit(status);
    }
    close(out[1]);
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        printed->append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HighScoreStore : public ::testing::Test {
protected:
    std::string home;

    void SetUp() override
    {
        home = HarnessTempDir();
        setenv("HOME", home.c_str(), 1);
        HighScoresFree();
    }
    void TearDown() override { HighScoresFree(); }

    std::string FilePath() const { return home + "/norvane_high_scores.conf"; }

    // Runs f with standard output captured and returns what it printed.
    template <typename F>
    std::string Printed(F f)
    {
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(HighScoreStore, FirstRunReportsTheMissingFileThenWritesOneWellFormedLine)
{
    std::string out = Printed([] { HighScoresInit(); });
    EXPECT_EQ(out, "Error: cannot open config file " + FilePath() + "\n");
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

struct InsertCase {
    std::vector<int> table;
    int score;
    int index;
};

void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.score << " into " << c.table.size() << " entries";
}

class HighScoreInsert : public HighScoreStore, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(HighScoreInsert, NewEntryLandsAboveEqualScoresAndTheFileFollowsTheTable)
{
    const InsertCase& c = GetParam();
    std::string file;
    for (size_t i = 0; i < c.table.size(); i++)
        file += OldLine(c.table[i], (int)i + 1) + "\n";
    HarnessWriteFile(FilePath(), file);
    HighScoresInit();
    ASSERT_EQ(Scores(), c.table);

    time_t before = time(nullptr);
    HighScoresAdd(c.score);

    std::vector<int> expected = c.table;
    expected.insert(expected.begin() + c.index, c.score);
    EXPECT_EQ(Scores(), expected);
    EXPECT_GE(Entry(c.index).time, before);

    std::vector<std::string> old = HarnessLines(file);
    std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0, j = 0; i < lines.size(); i++) {
        if ((int)i == c.index) {
            HighScore e;
            ASSERT_TRUE(HighScoreParseLine(lines[i].c_str(), &e));
            EXPECT_EQ(e.score, c.score);
            EXPECT_EQ(e.time, Entry(c.index).time);
        } else {
            EXPECT_EQ(lines[i], old[j++]) << "line " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HighScoreInsert,
                         ::testing::Values(InsertCase{{20, 15, 15, 10}, 15, 1},  // above both older 15s
                                           InsertCase{{20, 15, 15, 10}, 5, 4},   // below all: the end
                                           InsertCase{{20, 15, 15, 10}, 21, 0},  // above all: the top
                                           InsertCase{{3, 0, 0}, 0, 1},          // a round scoring 0
                                           InsertCase{{}, 7, 0}));

TEST_F(HighScoreStore, TheFileKeepsTheBestTwentyWhileTheTableKeepsAll)
{
    HighScoresInit();
    for (int score = 0; score < 25; score++)
        HighScoresAdd(score);
    ASSERT_EQ(HighScores.size, 25u);

    std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
    ASSERT_EQ(lines.size(), 20u);
    for (int i = 0; i < 20; i++) {
        HighScore e;
        ASSERT_TRUE(HighScoreParseLine(lines[i].c_str(), &e));
        EXPECT_EQ(e.score, 24 - i);
    }

    // A restart begins with those twenty, in the same order.
    HighScoresFree();
    HighScoresInit();
    std::vector<int> expected;
    for (int i = 0; i < 20; i++)
        expected.push_back(24 - i);
    EXPECT_EQ(Scores(), expected);
}

TEST_F(HighScoreStore, AStoredLineReadsBackAndIsRewrittenUnchangedInEveryTimeZone)
{
    const char* saved = getenv("TZ");
    std::string savedTz = saved ? saved : "";
    // POSIX rules, so that no zone database is needed: UTC, a zone in summer
    // time in July, a quarter-hour zone and zones at both ends of the clock.
    const char* zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "GMT0BST,M3.5.0/1,M10.5.0", "NPT-5:45",
                           "<+14>-14", "<-12>12"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        HarnessWriteFile(FilePath(), "42 2023-07-14 18:05:09\n");
        HighScoresFree();
        HighScoresInit();
        ASSERT_EQ(HighScores.size, 1u);
        EXPECT_EQ(Entry(0).time, (time_t)1689357909);  // date -u -d '2023-07-14 18:05:09' +%s
        HighScoresAdd(1);
        std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "42 2023-07-14 18:05:09");
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(HighScoreStore, LinesOfAnyOtherFormOrOutOfRangeAreSkipped)
{
    const char* bad[] = {
        "abc",
        "42",
        "42 2023-07-14",
        "42 2023-07-14 18:05",
        "42 2023-13-01 00:00:00",
        "42 2023-00-10 00:00:00",
        "42 2023-02-29 00:00:00",  // not a leap year
        "42 2023-04-31 00:00:00",
        "42 2023-07-00 00:00:00",
        "42 2023-07-14 24:00:00",
        "42 2023-07-14 18:60:00",
        "42 2023-07-14 18:05:60",
        "-3 2023-07-14 18:05:09",
        "42 1969-12-31 23:59:59",
        "42 2023-07-14 18:05:09 and more",
        "",
    };
    std::string file = "9 2024-02-29 12:00:00\n";  // a leap day is a date
    for (const char* line : bad)
        file += std::string(line) + "\n";
    file += std::string(600, '7') + "\n";  // longer than a line is read: pieces, none a line
    file += "8 2023-07-14 18:05:09\n";
    HarnessWriteFile(FilePath(), file);

    HighScoresInit();
    ASSERT_EQ(Scores(), (std::vector<int>{9, 8}));
    EXPECT_EQ(Entry(0).time, (time_t)1709208000);
    EXPECT_EQ(Entry(1).time, (time_t)1689357909);
}

TEST_F(HighScoreStore, APathOf511CharactersIsUsedAndOneOf512IsNot)
{
    // HOME, "/", "norvane_high_scores" and ".conf": 25 characters beyond HOME.
    const size_t suffix = std::string("/norvane_high_scores.conf").size();
    std::string deep = home;
    while (deep.size() + suffix < 511 - 100) {
        deep += "/" + std::string(99, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::string fits = deep + "/" + std::string(511 - suffix - deep.size() - 1, 'f');
    std::string over = fits + "o";
    ASSERT_EQ(fits.size() + suffix, 511u);
    ASSERT_EQ(mkdir(fits.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(over.c_str(), 0755), 0);

    char path[512];
    setenv("HOME", fits.c_str(), 1);
    GetConfigFilePath(path, sizeof path, "norvane_high_scores");
    EXPECT_EQ(std::string(path), fits + "/norvane_high_scores.conf");
    HighScoresInit();
    EXPECT_EQ(Printed([] { HighScoresAdd(4); }), "");
    EXPECT_EQ(HarnessLines(HarnessReadFile(fits + "/norvane_high_scores.conf")).size(), 1u);

    setenv("HOME", over.c_str(), 1);
    GetConfigFilePath(path, sizeof path, "norvane_high_scores");
    EXPECT_STREQ(path, "");
    EXPECT_EQ(Printed([] { HighScoresAdd(5); }), "Error: cannot find config file path\n");
    EXPECT_EQ(FolderEntries(over).size(), 0u);
    EXPECT_EQ(HighScores.size, 2u);
}

TEST_F(HighScoreStore, WithoutHomeTheTableLivesInMemoryOnly)
{
    unsetenv("HOME");
    EXPECT_EQ(Printed([] { HighScoresInit(); }), "Error: cannot find config file path\n");
    EXPECT_EQ(Printed([] { HighScoresAdd(6); }), "Error: cannot find config file path\n");
    EXPECT_EQ(Scores(), std::vector<int>{6});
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
    }

    // A real folder without write permission, seen by a user other than its
    // owner (root would write anyway), in a child process.
    std::string old = OldLine(10, 1) + "\n" + OldLine(5, 2) + "\n";
    HarnessWriteFile(FilePath(), old);
    ASSERT_EQ(chmod(FilePath().c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.c_str(), 0555), 0);
    setenv("HOME", home.c_str(), 1);
    std::string printed;
    int status = RunInChild(
        [] {
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 2;
            HighScoresInit();
            HighScoresAdd(7);
            return Scores() == std::vector<int>{10, 7, 5} ? 0 : 3;
        },
        &printed);
    chmod(home.c_str(), 0700);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "Error: cannot open config file " + FilePath() + "\n");
    EXPECT_EQ(HarnessReadFile(FilePath()), old);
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

TEST_F(HighScoreStore, AFullDiskLeavesTheOldFileUntouched)
{
    std::string old;
    for (int i = 0; i < 20; i++)
        old += OldLine(100 - i, i + 1) + "\n";
    HarnessWriteFile(FilePath(), old);
    std::string printed;
    int status = RunInChild(
        [] {
            // Writes beyond 64 bytes fail as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            HighScoresInit();
            HighScoresAdd(50);
            return HighScores.size == 21 ? 0 : 3;
        },
        &printed);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "Error: cannot write config file " + FilePath() + "\n");
    EXPECT_EQ(HarnessReadFile(FilePath()), old);
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"norvane_high_scores.conf"});
}

TEST_F(HighScoreStore, AKillDuringTheWriteLeavesAWholeTable)
{
    std::string old;
    for (int i = 0; i < 20; i++)
        old += OldLine(100 - i, i + 1) + "\n";
    HarnessWriteFile(FilePath(), old);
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
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
        // A new table that never got its rename is left beside the old one.
        for (const std::string& name : FolderEntries(home)) {
            if (name != "norvane_high_scores.conf") {
                killedMidWrite++;
                unlink((home + "/" + name).c_str());
            }
        }
    }
    RecordProperty("KilledMidWrite", killedMidWrite);
}

}  // namespace
