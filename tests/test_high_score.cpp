// test_high_score -- the best-score table and the lines of its file: order, limits, time zones and the line's form.
#include "high_score.h"
#include "test_store_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct InsertCase {
    std::vector<int> table;
    int score;
    int index;
};

void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.score << " into " << c.table.size() << " entries";
}

class HighScoreInsert : public HighScoreStore, public ::testing::WithParamInterface<InsertCase> { };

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
    const char* zones[] = {"UTC0",   "EST5EDT,M3.2.0,M11.1.0", "GMT0BST,M3.5.0/1,M10.5.0", "NPT-5:45", "<+14>-14",
                           "<-12>12"};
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
        // Scores that do not fit a 32-bit int must not wrap into ones that do.
        "-4294967293 2023-07-14 18:05:09",
        "4294967296 2023-07-14 18:05:09",
        "2147483648 2023-07-14 18:05:09",
        "18446744073709551658 2023-07-14 18:05:09",
        // Only the written form: no sign, no leading zero, single spaces, and
        // every field of the date and time at its full width.
        "+42 2023-07-14 18:05:09",
        "042 2023-07-14 18:05:09",
        " 42 2023-07-14 18:05:09",
        "42  2023-07-14 18:05:09",
        "42\t2023-07-14 18:05:09",
        "42 2023-7-136:0:9",
        "42 2023-07-1418:05:09",
        "42 2023-7-14 18:05:09",
        "42 2023-07-14 8:05:09",
        "42 2023-07-14 18:05:9",
        "42 023-07-14 18:05:09",
        "42 20230-07-14 18:05:09",
    };
    std::string file = "9 2024-02-29 12:00:00\n";  // a leap day is a date
    file += "2147483647 2023-07-14 18:05:09\r\n";  // the largest score, from an editor that ends lines so
    file += "0 2023-07-14 18:05:09\n";
    for (const char* line : bad)
        file += std::string(line) + "\n";
    file += std::string(600, '7') + "\n";  // longer than a line is read: pieces, none a line
    file += "8 2023-07-14 18:05:09\n";
    HarnessWriteFile(FilePath(), file);

    HighScoresInit();
    // The lines taken, best first.
    ASSERT_EQ(Scores(), (std::vector<int>{2147483647, 9, 8, 0}));
    EXPECT_EQ(Entry(1).time, (time_t)1709208000);
    EXPECT_EQ(Entry(2).time, (time_t)1689357909);
}

struct OrderCase {
    const char* name;
    std::vector<std::pair<int, int>> file;  // score and day of each line, in file order
    int round;                              // the score of the next round
    std::vector<int> read;                  // the table after start-up
    std::vector<int> written;               // the file's scores after the round
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<int> Range(int from, int to)  // from down to to, both included
{
    std::vector<int> v;
    for (int i = from; from >= to ? i >= to : i <= to; i += from >= to ? -1 : 1)
        v.push_back(i);
    return v;
}

template <typename T> std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::pair<int, int>> Lines(const std::vector<int>& scores, int firstDay)
{
    std::vector<std::pair<int, int>> lines;
    for (size_t i = 0; i < scores.size(); i++)
        lines.push_back({scores[i], firstDay + (int)i % 28});
    return lines;
}

std::vector<int> Evens(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i >= to; i -= 2)
        v.push_back(i);
    return v;
}

class HighScoreOrder : public HighScoreStore, public ::testing::WithParamInterface<OrderCase> { };

// A file not in table order (edited by hand, or two tables joined into one)
// loses none of its best scores to the next round.
TEST_P(HighScoreOrder, TheTableIsReadBestFirstAndTheRoundKeepsTheBestTwenty)
{
    const OrderCase& c = GetParam();
    std::string file;
    for (const auto& line : c.file)
        file += OldLine(line.first, line.second) + "\n";
    HarnessWriteFile(FilePath(), file);
    HighScoresInit();
    EXPECT_EQ(Scores(), c.read);
    HighScoresAdd(c.round);
    std::vector<int> written;
    for (const std::string& line : HarnessLines(HarnessReadFile(FilePath()))) {
        HighScore e;
        ASSERT_TRUE(HighScoreParseLine(line.c_str(), &e)) << line;
        written.push_back(e.score);
    }
    EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HighScoreOrder,
    ::testing::Values(
        OrderCase{"unsorted", {{5, 1}, {30, 2}, {10, 3}, {30, 4}}, 20, {30, 30, 10, 5}, {30, 30, 20, 10, 5}},
        // 0 to 19 in rising order: the 19 stays and the 0 goes.
        OrderCase{"rising", Lines(Range(0, 19), 1), 10, Range(19, 0),
                  Joined(Joined(Range(19, 10), std::vector<int>{10}), Range(9, 1))},
        // Two full tables joined with cat: the best twenty of both.
        OrderCase{"joined", Joined(Lines(Evens(40, 2), 1), Lines(Evens(39, 1), 1)), 0, Range(40, 1), Range(40, 21)},
        // The same line twice is two rounds that ended in the same second.
        OrderCase{"repeated", {{7, 1}, {7, 1}, {3, 2}, {7, 1}, {7, 2}}, 1, {7, 7, 7, 7, 3}, {7, 7, 7, 7, 3, 1}}));

TEST_F(HighScoreStore, ATableOfRepeatedLinesReadsEveryLineAndItsRewriteDoublesNone)
{
    // Twenty lines, five of them told apart by nothing: rounds of the same
    // score that ended in the same second.
    std::string file;
    for (int i = 0; i < 5; i++)
        file += OldLine(50, 1) + "\n";
    for (int i = 0; i < 15; i++)
        file += OldLine(40 - i, 2) + "\n";
    HarnessWriteFile(FilePath(), file);
    HighScoresInit();
    ASSERT_EQ(HighScores.size, 20u);
    // The file read again (another copy's save in between changed nothing):
    // each line is there as often as the file has it, not twice as often.
    HighScoresParse(file.data(), file.size());
    EXPECT_EQ(HighScores.size, 20u);
    HighScoresAdd(45);
    std::vector<std::string> lines = HarnessLines(HarnessReadFile(FilePath()));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), OldLine(50, 1)), 5);
    HighScore e;
    EXPECT_TRUE(HighScoreParseLine(lines[5].c_str(), &e) && e.score == 45) << lines[5];
    EXPECT_EQ(lines[6], OldLine(40, 2));
}

TEST_F(HighScoreStore, TwoTablesMergeToTheLargerCountOfEachLine)
{
    // This copy holds A twice and B once; the file holds A once and B three
    // times: A twice and B three times, none lost, none doubled.
    const std::string a = OldLine(30, 1), b = OldLine(20, 2);
    HarnessWriteFile(FilePath(), a + "\n" + a + "\n" + b + "\n");
    HighScoresInit();
    HarnessWriteFile(FilePath(), b + "\n" + a + "\n" + b + "\n" + b + "\n");
    HighScoresMergeFile();
    EXPECT_EQ(Scores(), (std::vector<int>{30, 30, 20, 20, 20}));
    EXPECT_EQ(HarnessLines(HarnessReadFile(FilePath())), (std::vector<std::string>{a, a, b, b, b}));
}

}  // namespace
