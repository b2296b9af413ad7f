// test_c_array -- the growable array: growth, order under every operation, copies,
// and each misuse check ending the program with its own expression.
#include "c_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A fresh array of ints holding values, pushed in order.
CArray IntArray(const std::vector<int>& values)
{
    CArray a;
    // Elements go in one push at a time, so the capacity follows the doubling: three values leave
    // 4 slots, five leave 8, and no values leave the single slot made by CArrayInit. Capacity
    // checks in later tests count on this.
    CArrayInit(&a, sizeof(int));
    for (int v : values)
        CArrayPushBack(&a, &v);
    // The record is returned by value and its block goes with it, so the caller has to end it with
    // CArrayTerminate.
    return a;
}

std::vector<int> Contents(CArray* a)
{
    std::vector<int> out;
    // CArrayGet takes a signed index, hence the cast of the unsigned size. An empty array gives an
    // empty vector without a fetch.
    for (int i = 0; i < (int)a->size; i++)
        out.push_back(*(int*)CArrayGet(a, i));
    return out;
}

}  // namespace

TEST(CArray, InitGivesOneEmptySlot)
{
    CArray a;
    memset(&a, 0xAB, sizeof a);  // whatever was there is overwritten
    CArrayInit(&a, 12);
    EXPECT_EQ(a.elemSize, 12u);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.capacity, 1u);
    EXPECT_NE(a.data, nullptr);
    CArrayTerminate(&a);
}

TEST(CArray, CapacityDoublesFromOneOnlyWhenFull)
{
    CArray a;
    CArrayInit(&a, sizeof(int));
    // Entry i is the capacity after push i + 1. Growth comes at pushes 2, 3, 5 and 9, when the
    // size had already reached the capacity: push 4 fills the fourth slot without growing, push 5
    // moves on to 8.
    const uint32_t capacityAfterPush[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < (int)(sizeof capacityAfterPush / sizeof capacityAfterPush[0]); i++) {
        CArrayPushBack(&a, &i);
        EXPECT_EQ(a.size, (uint32_t)i + 1);
        EXPECT_EQ(a.capacity, capacityAfterPush[i]) << "after push " << i + 1;
    }
    EXPECT_EQ(Contents(&a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    CArrayTerminate(&a);
}

TEST(CArray, ClearKeepsTheBlockForLaterAppends)
{
    CArray a = IntArray({1, 2, 3, 4, 5});
    // Five pushes left 8 slots, so the eight pushes after the clear fill this block exactly. A
    // ninth would grow it and could change the address.
    void* block = a.data;
    CArrayClear(&a);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.capacity, 8u);
    for (int i = 0; i < 8; i++)
        CArrayPushBack(&a, &i);
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(a.data, block);
    CArrayTerminate(&a);
}

TEST(CArray, InsertKeepsOrder)
{
    // The inserted 9 occurs in none of the starting lists, so its place in the result is
    // unambiguous. Three values leave one slot of four free, while four values leave none.
    struct Case {
        std::vector<int> before;
        int index;
        std::vector<int> after;
    } cases[] = {
        {{1, 2, 3}, 0, {9, 1, 2, 3}},  // everything moves up
        {{1, 2, 3}, 1, {1, 9, 2, 3}},
        {{1, 2, 3}, 3, {1, 2, 3, 9}},  // at size: an append
        {{}, 0, {9}},
        {{1, 2, 3, 4}, 2, {1, 2, 9, 3, 4}},  // full: grows first
    };
    for (const Case& c : cases) {
        CArray a = IntArray(c.before);
        int nine = 9;
        CArrayInsert(&a, c.index, &nine);
        EXPECT_EQ(Contents(&a), c.after) << "insert at " << c.index;
        CArrayTerminate(&a);
    }
}

TEST(CArray, DeleteMovesOnlyTheLaterElements)
{
    struct Case {
        int index;
        std::vector<int> after;
    } cases[] = {
        {0, {2, 3, 4}}, {2, {1, 2, 4}}, {3, {1, 2, 3}},  // the last: nothing moves
    };
    for (const Case& c : cases) {
        CArray a = IntArray({1, 2, 3, 4});
        CArrayDelete(&a, c.index);
        EXPECT_EQ(Contents(&a), c.after) << "delete at " << c.index;
        // Four pushes fill four slots, and a delete must not give any of them back.
        EXPECT_EQ(a.capacity, 4u);
        CArrayTerminate(&a);
    }
}

namespace {
// A predicate is a plain function pointer that receives just the element, so the three below
// record their calls in this shared vector. It has to be cleared before each pass.
std::vector<int> seen;
bool Always(void* e)
{
    seen.push_back(*(int*)e);
    return true;
}
bool Never(void* e)
{
    seen.push_back(*(int*)e);
    return false;
}
bool IsEven(void* e)
{
    seen.push_back(*(int*)e);
    return *(int*)e % 2 == 0;
}
}  // namespace

TEST(CArray, RemoveIfIsOneStablePass)
{
    struct Case {
        const char* name;
        bool (*pred)(void*);
        std::vector<int> after;
    } cases[] = {
        {"always", Always, {}},
        {"never", Never, {5, 2, 8, 3, 6, 1}},
        {"even", IsEven, {5, 3, 1}},
    };
    for (const Case& c : cases) {
        // With IsEven, 5 stays at index 0, 3 moves from index 3 to 1, and 1 moves from index 5 to
        // 2. The gap widens along the way, so a wrong write position would show in the order.
        CArray a = IntArray({5, 2, 8, 3, 6, 1});
        seen.clear();
        CArrayRemoveIf(&a, c.pred);
        EXPECT_EQ(Contents(&a), c.after) << c.name;
        // The predicate must see the original values, so compaction may not overwrite an element
        // before it has been tested.
        EXPECT_EQ(seen, (std::vector<int>{5, 2, 8, 3, 6, 1})) << c.name << ": each element once, in order";
        EXPECT_EQ(a.capacity, 8u) << c.name;
        CArrayTerminate(&a);
    }
}

TEST(CArray, CopyIsIndependentAndExactlySized)
{
    CArray source = IntArray({4, 5, 6});        // capacity 4
    CArray target = IntArray({7, 7, 7, 7, 7});  // its old block is released
    CArrayCopy(&target, &source);
    // The copy is sized by the source's 3 elements, not by the source's 4 slots or the 8 the
    // target had before.
    EXPECT_EQ(target.capacity, 3u);
    EXPECT_EQ(target.elemSize, sizeof(int));
    EXPECT_EQ(Contents(&target), (std::vector<int>{4, 5, 6}));
    EXPECT_NE(target.data, source.data);

    *(int*)CArrayGet(&target, 0) = 99;
    int ten = 10;
    // The target is full at 3 of 3, so this push has to grow it. The 99 written before must
    // survive that move, and the source must notice neither change.
    CArrayPushBack(&target, &ten);
    EXPECT_EQ(Contents(&source), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(source.capacity, 4u);
    EXPECT_EQ(Contents(&target), (std::vector<int>{99, 5, 6, 10}));

    CArray zeroTarget = {};  // an all-zero record is a valid target
    CArrayCopy(&zeroTarget, &source);
    EXPECT_EQ(Contents(&zeroTarget), (std::vector<int>{4, 5, 6}));

    CArrayTerminate(&source);
    CArrayTerminate(&target);
    CArrayTerminate(&zeroTarget);
}

TEST(CArray, CopyOfAnEmptyArrayAcceptsAppends)
{
    CArray source = IntArray({});
    CArray target = {};
    // A copy sized to a source without elements may have no slot to spare, and doubling a capacity
    // of zero would stay at zero, so the first append needs a growth step that copes with this.
    CArrayCopy(&target, &source);
    EXPECT_EQ(target.size, 0u);
    for (int i = 0; i < 5; i++)
        CArrayPushBack(&target, &i);
    EXPECT_EQ(Contents(&target), (std::vector<int>{0, 1, 2, 3, 4}));

    // A second fresh copy makes the insert the first operation on an empty copy, rather than one
    // that follows earlier growth.
    CArray inserted = {};
    CArrayCopy(&inserted, &source);
    int seven = 7;
    CArrayInsert(&inserted, 0, &seven);
    EXPECT_EQ(Contents(&inserted), (std::vector<int>{7}));

    CArrayTerminate(&source);
    CArrayTerminate(&target);
    CArrayTerminate(&inserted);
}

TEST(CArray, TerminateZeroesAndInitRevives)
{
    CArrayTerminate(nullptr);  // ignored
    CArray a = IntArray({1, 2});
    CArrayTerminate(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.elemSize, 0u);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.capacity, 0u);
    CArrayTerminate(&a);  // twice is harmless: the record is all zero
    // The element size was zeroed as well, so a push without this call would fail the
    // initialisation check.
    CArrayInit(&a, sizeof(int));
    int three = 3;
    CArrayPushBack(&a, &three);
    EXPECT_EQ(Contents(&a), (std::vector<int>{3}));
    CArrayTerminate(&a);
}

// Each misuse fails the standard assertion of its own check, naming the
// operation that made it (the assertion message carries the function).
class CArrayDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child process starts the test program anew and runs the test up to the
        // death statement, so the setup lines before each one are executed again there.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

static const char* const NotInitialised = "a->elemSize > 0";
// These strings are regular expressions, so the parentheses of the cast are escaped. They must
// follow the text of the asserted expressions: rewording a condition in the array code breaks the
// match.
static const char* const OutOfBounds = "idx >= 0 && idx < \\(int\\)a->size";
static const char* const EmptyDelete = "a->size != 0";

#ifdef _WIN32
// Windows' C library names the check, its file and its line, not the function.
static std::string Expect(const char*, const char* check)
{
    return std::string("Assertion failed: ") + check + ", file ";
}
#else
static std::string Expect(const char* operation, const char* check)
{
    // The gap after the operation name lets the pattern pass over the rest of the function's
    // signature in the message.
    return std::string(operation) + ".*Assertion `" + check + "' failed";
}
#endif

TEST_F(CArrayDeathTest, UninitialisedArrays)
{
    CArray zero = {};
    int v = 1;
    EXPECT_DEATH(CArrayPushBack(&zero, &v), Expect("CArrayPushBack", NotInitialised));
    EXPECT_DEATH(CArrayInsert(&zero, 0, &v), Expect("CArrayInsert", NotInitialised));
    // Index 0 is also out of bounds here, so this message shows that the initialisation check
    // comes before the bounds check.
    EXPECT_DEATH(CArrayGet(&zero, 0), Expect("CArrayGet", NotInitialised));

    CArray terminated = IntArray({1, 2});
    CArrayTerminate(&terminated);
    EXPECT_DEATH(CArrayGet(&terminated, 0), Expect("CArrayGet", NotInitialised));
    EXPECT_DEATH(CArrayPushBack(&terminated, &v), Expect("CArrayPushBack", NotInitialised));

    // A record that claims elements but has no element size: delete's own
    // initialisation check, made after the emptiness check passes.
    int storage[2] = {0, 0};
    // The fields are filled by position: data, element size 0, then size and capacity of 2. The
    // block is on the stack, so this record must not go to CArrayTerminate.
    CArray broken = {storage, 0, 2, 2};
    EXPECT_DEATH(CArrayDelete(&broken, 0), Expect("CArrayDelete", NotInitialised));
}

TEST_F(CArrayDeathTest, DeleteFromEmptyIsCheckedFirst)
{
    CArray zero = {};
    // An all-zero record would fail the initialisation check too, so the expected text proves the
    // order of the two checks.
    EXPECT_DEATH(CArrayDelete(&zero, 0), Expect("CArrayDelete", EmptyDelete));
    CArray empty = IntArray({});
    EXPECT_DEATH(CArrayDelete(&empty, 0), Expect("CArrayDelete", EmptyDelete));
    CArrayTerminate(&empty);
}

TEST_F(CArrayDeathTest, IndexesOutOfBounds)
{
    CArray a = IntArray({1, 2, 3});
    int v = 4;
    EXPECT_DEATH(CArrayGet(&a, -1), Expect("CArrayGet", OutOfBounds));
    // Three elements sit in four slots, so index 3 lies inside the block but past the size: the
    // size is the limit, not the capacity.
    EXPECT_DEATH(CArrayGet(&a, 3), Expect("CArrayGet", OutOfBounds));
    EXPECT_DEATH(CArrayDelete(&a, -1), Expect("CArrayDelete", OutOfBounds));
    EXPECT_DEATH(CArrayDelete(&a, 3), Expect("CArrayDelete", OutOfBounds));
    // Insert reaches the bounds check through the element fetch.
    EXPECT_DEATH(CArrayInsert(&a, -1, &v), Expect("CArrayGet", OutOfBounds));
    // Index 3 would be a valid insert, an append, so the upper case has to lie beyond it.
    EXPECT_DEATH(CArrayInsert(&a, 5, &v), Expect("CArrayGet", OutOfBounds));
    CArrayTerminate(&a);
}

TEST_F(CArrayDeathTest, OutOfMemoryExitsWithStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports a huge allocation itself instead of failing it";
#else
    // A megabyte per element: the first slot is easily had, four billion are not.
    CArray a;
    CArrayInit(&a, 1u << 20);
    // The request comes to about 2^52 bytes. The expected end is a normal exit with status 1,
    // unlike the abort of a failed assertion. It happens in the child, so the array here keeps its
    // first slot and still needs its release.
    EXPECT_EXIT(CArrayReserve(&a, 0xFFFFFFFFu), ::testing::ExitedWithCode(1), "");
    CArrayTerminate(&a);
#endif
}
