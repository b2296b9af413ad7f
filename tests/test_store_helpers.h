// test_store_helpers -- what the best-score table's tests and its file's tests
// share: a HOME of their own, the table as scores, file lines, and a game run
// in a child process (as the user nobody when the tests run as root).
#pragma once
#include "harness.h"
#include "high_score.h"
#include "platform_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

inline std::vector<std::string> FolderEntries(const std::string& dir)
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

inline const HighScore& Entry(int i)
{
    return *(const HighScore*)CArrayGet(&HighScores, i);
}

inline std::vector<int> Scores()
{
    std::vector<int> s;
    for (uint32_t i = 0; i < HighScores.size; i++)
        s.push_back(Entry((int)i).score);
    return s;
}

// A file line for score at day d of January 2020, so that lines are told apart.
inline std::string OldLine(int score, int day)
{
    char line[64];
    snprintf(line, sizeof line, "%d 2020-01-%02d 12:00:00", score, day);
    return line;
}

// Children and users are POSIX's: the Windows build runs the tests that need
// neither.
#ifndef _WIN32
// Runs body in a forked child whose standard output is captured into
// *printed; returns the child's exit status, or -1 when it did not exit. A
// child still running after seconds is killed, so that a hang fails the test
// rather than blocking the run.
inline int RunInChild(const std::function<int()>& body, std::string* printed, int seconds = 10)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    fflush(stdout);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(out[0]);
        dup2(out[1], 1);
        // The alarm's default action ends the process, also while it waits
        // in a system call (opening a FIFO, reading one that never ends).
        alarm((unsigned)seconds);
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
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        *printed += "[killed after " + std::to_string(seconds) + " s]";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The user nobody, whom permissions bind (they do not bind root).
constexpr uid_t NobodyId = 65534;

// In a child: from root on, runs as nobody; false when that failed.
inline bool BecomeNobody()
{
    return getuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(NobodyId) == 0 && setuid(NobodyId) == 0);
}

// One game as nobody, in a child: start-up reads the table, then a round adds
// score. The child's status: 0 when its table is then scores, 2 when it could
// not become nobody, 3 otherwise; what it printed goes to *printed.
inline int RoundAsNobody(int score, const std::vector<int>& scores, std::string* printed)
{
    return RunInChild(
        [score, &scores] {
            if (!BecomeNobody())
                return 2;
            HighScoresInit();
            HighScoresAdd(score);
            return Scores() == scores ? 0 : 3;
        },
        printed);
}
#endif

class HighScoreStore : public ::testing::Test {
protected:
    std::string home;

    void SetUp() override
    {
        home = HarnessTempDir();
        setenv("HOME", home.c_str(), 1);
        HighScoresFree();
    }
    void TearDown() override
    {
        HighScoresFree();
    }

    std::string FilePath() const
    {
        return home + PlatformPathSeparator + "norvane_high_scores.conf";
    }
    // The store's line for trouble with the file: "open", "read" or "write".
    std::string ErrorLine(const std::string& what) const
    {
        return "Error: cannot " + what + " config file " + FilePath() + "\n";
    }

    // Runs f with standard output captured and returns what it printed.
    template <typename F> std::string Printed(F f)
    {
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};
