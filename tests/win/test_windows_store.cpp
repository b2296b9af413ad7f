// test_windows_store -- the best-score file's Windows side, run under Wine: the
// home folder's rule, the replace over a file that is there (byte for byte),
// a read-only table left as it is, the leftovers rule, the lock between two
// copies, a profile folder outside the ANSI code page, and the dates the C
// library can hold.
#include "harness.h"
#include "high_score.h"
#include "platform.h"
#include "platform_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <windows.h>

namespace {

std::wstring Wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
    return w;
}

std::string Utf8(const std::wstring& w)
{
    std::string s(w.size() * 4 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], static_cast<int>(s.size()), nullptr, nullptr);
    s.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
    return s;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The environment as the game reads it (wide), saved and put back.
class WindowsStore : public ::testing::Test {
protected:
    std::string dir;
    std::string path;
    std::wstring savedHome, savedProfile;
    bool hadHome = false, hadProfile = false;

    void SetUp() override
    {
        dir = HarnessTempDir();
        for (char& c : dir)
            if (c == '/')
                c = '\\';
        path = dir + "\\norvane_high_scores.conf";
        const wchar_t* home = _wgetenv(L"HOME");
        const wchar_t* profile = _wgetenv(L"USERPROFILE");
        hadHome = home != nullptr;
        hadProfile = profile != nullptr;
        savedHome = home ? home : L"";
        savedProfile = profile ? profile : L"";
    }
    void TearDown() override
    {
        _wputenv_s(L"HOME", hadHome ? savedHome.c_str() : L"");
        _wputenv_s(L"USERPROFILE", hadProfile ? savedProfile.c_str() : L"");
        SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        HighScoresFree();
    }
};

TEST_F(WindowsStore, HomeIsHomeWhenSetElseTheProfileFolder)
{
    const struct {
        const wchar_t* home;  // null: not set
        const wchar_t* profile;
        const char* expected;  // null: no folder
    } cases[] = {
        {L"C:\\home\\ann", L"C:\\Users\\ann", "C:\\home\\ann"},
        {nullptr, L"C:\\Users\\ann", "C:\\Users\\ann"},
        {L"", L"C:\\Users\\ann", "C:\\Users\\ann"},  // an empty HOME is no folder
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "(none)");
        _wputenv_s(L"HOME", c.home ? c.home : L"");
        _wputenv_s(L"USERPROFILE", c.profile ? c.profile : L"");
        const char* got = PlatformHomeFolder();
        if (c.expected)
            EXPECT_STREQ(got, c.expected);
        else
            EXPECT_EQ(got, nullptr);
    }
}

TEST_F(WindowsStore, AReplaceOverTheOldFileWritesTheBytesAsGivenAndLeavesNothingBeside)
{
    bool opened = false;
    const std::string first = "5 2020-01-01 12:00:00\n";
    const std::string second = "7 2020-01-02 12:00:00\n5 2020-01-01 12:00:00\n";
    ASSERT_TRUE(PlatformFileReplace(path.c_str(), first.c_str(), first.size(), &opened));
    // msvcrt's rename would refuse this one: the file is there now.
    ASSERT_TRUE(PlatformFileReplace(path.c_str(), second.c_str(), second.size(), &opened));
    EXPECT_EQ(HarnessReadFile(path), second);  // LF lines, no CR added

    char text[256];
    PlatformFileText read = PlatformFileRead(path.c_str(), text, sizeof text);
    EXPECT_TRUE(read.opened && read.whole);
    EXPECT_EQ(std::string(text, read.length), second);
    // One byte less than the file: read to the limit, and not whole.
    read = PlatformFileRead(path.c_str(), text, second.size() - 1);
    EXPECT_TRUE(read.opened);
    EXPECT_FALSE(read.whole);
    EXPECT_EQ(read.length, second.size() - 1);

    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(Wide(dir + "\\*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::string names;
    do {
        std::string name = Utf8(found.cFileName);
        if (name != "." && name != "..")
            names += name + " ";
    } while (FindNextFileW(find, &found));
    FindClose(find);
    EXPECT_EQ(names, "norvane_high_scores.conf ");
}

TEST_F(WindowsStore, WhatIsNotThereOrNotAFileIsToldApart)
{
    char text[16];
    PlatformFileText read = PlatformFileRead(path.c_str(), text, sizeof text);
    EXPECT_TRUE(read.absent);
    EXPECT_FALSE(read.opened);
    read = PlatformFileRead((dir + "\\no folder\\x.conf").c_str(), text, sizeof text);
    EXPECT_TRUE(read.absent);

    // A folder at the path: not absent (a rewrite would destroy it), not read,
    // not replaced.
    ASSERT_TRUE(CreateDirectoryW(Wide(path).c_str(), nullptr));
    read = PlatformFileRead(path.c_str(), text, sizeof text);
    EXPECT_FALSE(read.absent);
    EXPECT_FALSE(read.opened);
    bool opened = false;
    EXPECT_FALSE(PlatformFileReplace(path.c_str(), "1", 1, &opened));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryW(Wide(path).c_str());
}

TEST_F(WindowsStore, AReadOnlyTableIsLeftAsItIs)
{
    const std::string old = "12 2020-01-01 12:00:00\n";
    HarnessWriteFile(path, old);
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    bool opened = true;
    EXPECT_FALSE(PlatformFileReplace(path.c_str(), "1", 1, &opened));
    EXPECT_FALSE(opened);  // refused, as a folder that may not be written
    EXPECT_EQ(HarnessReadFile(path), old);

    // Through the game: a round's score is in the table, not in the file.
    _wputenv_s(L"HOME", Wide(dir).c_str());
    HighScoresInit();
    ASSERT_EQ(HighScores.size, 1u);
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    HighScoresAdd(30);
    fflush(stdout);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(HighScores.size, 2u);
    EXPECT_EQ(printed, "Error: cannot open config file " + path + "\n");
    EXPECT_EQ(HarnessReadFile(path), old);
}

TEST_F(WindowsStore, OnlyLeftoverFilesOfTheReplacesPatternAreRemoved)
{
    HarnessWriteFile(path, "1 2020-01-01 12:00:00\n");
    const struct {
        const char* name;
        bool folder;
        bool removed;
    } cases[] = {
        {"norvane_high_scores.conf.aB3x9Z", false, true},
        {"norvane_high_scores.conf.000000", false, true},
        {"norvane_high_scores.conf.abcdef", true, false},    // a folder of that name
        {"norvane_high_scores.conf.abc12", false, false},    // five letters
        {"norvane_high_scores.conf.abc1234", false, false},  // seven
        {"norvane_high_scores.conf.abc-12", false, false},
        {"norvane_high_scores.confXabc123", false, false},
        {"other.conf.abc123", false, false},
    };
    for (const auto& c : cases) {
        std::string p = dir + "\\" + c.name;
        if (c.folder)
            ASSERT_TRUE(CreateDirectoryW(Wide(p).c_str(), nullptr));
        else
            HarnessWriteFile(p, "x");
    }
    PlatformFileRemoveLeftovers(path.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exists(dir + "\\" + c.name), !c.removed);
    }
    EXPECT_TRUE(Exists(path));
}

TEST_F(WindowsStore, TheLockIsHeldAgainstAnotherCopyAndGoesWithItsFile)
{
    std::wstring lockFile = Wide(path + ".lock");
    // Another copy holds it: opened as the store opens it, unshared.
    HANDLE other = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatformFileLock(path.c_str()), PlatformLock::Busy);
    // A round then waits: nothing is written without the lock.
    _wputenv_s(L"HOME", Wide(dir).c_str());
    HighScoresInit();
    HighScoresAdd(30);
    EXPECT_TRUE(HighScoresSaving());
    EXPECT_FALSE(Exists(path));
    CloseHandle(other);
    HighScoresStep();
    EXPECT_FALSE(HighScoresSaving());
    EXPECT_EQ(HarnessReadFile(path).substr(0, 3), "30 ");

    ASSERT_EQ(PlatformFileLock(path.c_str()), PlatformLock::Taken);
    EXPECT_EQ(PlatformFileLock(path.c_str()), PlatformLock::Blocked);  // one at a time
    PlatformFileUnlock();
    EXPECT_FALSE(Exists(path + ".lock"));

    // A folder at the lock's path is in the way; in a folder that is not
    // there no copy could replace the file.
    ASSERT_TRUE(CreateDirectoryW(lockFile.c_str(), nullptr));
    EXPECT_EQ(PlatformFileLock(path.c_str()), PlatformLock::Blocked);
    RemoveDirectoryW(lockFile.c_str());
    EXPECT_EQ(PlatformFileLock((dir + "\\missing\\x.conf").c_str()), PlatformLock::Refused);
}

TEST_F(WindowsStore, EachRunAppendsToTheLogBesideAnotherCopysLines)
{
    // The log of the copies that share this HOME; another copy writes it
    // too, before, during and after this run, as the game opens it.
    _wputenv_s(L"HOME", Wide(dir).c_str());
    const std::string log = dir + "\\norvane.log";
    HarnessWriteFile(log, "an earlier run\n");
    HANDLE other =
        CreateFileW(Wide(log).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto otherWrites = [other](const char* line) {
        DWORD n = 0;
        WriteFile(other, line, static_cast<DWORD>(strlen(line)), &n, nullptr);
    };
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);  // the log's start enters the exe's folder
    // Each line of this run's is in the log before the other copy writes.
    auto logged = [&log](const std::string& text) {
        for (int i = 0; i < 5000 && HarnessReadFile(log).find(text) == std::string::npos; i++)
            Sleep(1);
    };
    for (int run = 0; run < 2; run++) {
        PlatformInit();
        printf("run %d starts\n", run);
        logged("run " + std::to_string(run) + " starts\n");
        otherWrites("the other copy\n");
        printf("run %d ends\n", run);
        PlatformEnd(0);
    }
    CloseHandle(other);
    SetCurrentDirectoryW(folder);
    EXPECT_EQ(HarnessReadFile(log),
              "an earlier run\nrun 0 starts\nthe other copy\nrun 0 ends\n"
              "run 1 starts\nthe other copy\nrun 1 ends\n");
}

TEST_F(WindowsStore, AProfileFolderOutsideTheAnsiCodePageHoldsTheTable)
{
    // "Zoë Ørsted" and a Greek name, as Windows names profile folders.
    const std::string folder = dir + "\\Zo\xc3\xab \xc3\x98rsted \xce\xb1\xce\xb2";
    ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
    _wputenv_s(L"HOME", L"");
    _wputenv_s(L"USERPROFILE", Wide(folder).c_str());
    HighScoresInit();
    HighScoresAdd(42);
    HighScoresAdd(17);
    std::string file = folder + "\\norvane_high_scores.conf";
    char text[256];
    PlatformFileText read = PlatformFileRead(file.c_str(), text, sizeof text);
    ASSERT_TRUE(read.opened && read.whole);
    std::string lines(text, read.length);
    EXPECT_EQ(lines.substr(0, 3), "42 ");
    EXPECT_NE(lines.find("\n17 "), std::string::npos);
    HighScoresFree();
    HighScoresInit();
    EXPECT_EQ(HighScores.size, 2u);
    DeleteFileW(Wide(file).c_str());
    RemoveDirectoryW(Wide(folder).c_str());
}

TEST(WindowsDates, TheCLibrarysRangeBoundsWhatIsRead)
{
    const struct {
        const char* line;
        bool read;
    } cases[] = {
        {"1 1970-01-01 00:00:00", true},
        {"1 2038-01-19 03:14:08", true},  // beyond a 32-bit time
        {"1 3000-12-31 23:59:59", true},
        {"1 3001-01-01 00:00:00", false},  // Windows' C library ends with 3000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HighScore e;
        ASSERT_EQ(HighScoreParseLine(c.line, &e), c.read);
        if (!c.read)
            continue;
        char line[HighScoreLineSize];
        ASSERT_TRUE(HighScoreFormatLine(&e, line, sizeof line));
        EXPECT_EQ(std::string(line), std::string(c.line) + "\n");
    }
}

}  // namespace
