// c_array -- the game's one container: fixed-size elements back to back in one
// heap block, doubling from a capacity of 1.
#include "c_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The checks are the array's contract, not debugging aids: they stay active in
// every build.
#undef NDEBUG
#include <cassert>

// A failed check first formats its message into a buffer of its own (left
// there for a debugger to read), then fails the standard assertion with the
// check's expression.
constexpr size_t CheckMessageSize = 1024;

#define CARRAY_CHECK(expr, what)                                                                                       \
    do {                                                                                                               \
        if (!(expr)) {                                                                                                 \
            static char message[CheckMessageSize];                                                                     \
            snprintf(message, sizeof message, "In %s %d:%s: " what " (" #expr ")", __FILE__, __LINE__, __func__);      \
            assert(expr);                                                                                              \
        }                                                                                                              \
    } while (0)

#define CARRAY_CHECK_INITIALISED(a) CARRAY_CHECK(a->elemSize > 0, "array has not been initialised")
// The one C cast left: the check's text is the assertion's message, which
// reports of a failed check quote as it stands.
#define CARRAY_CHECK_INDEX(a, idx) CARRAY_CHECK(idx >= 0 && idx < (int)a->size, "array index out of bounds")

static char* CArrayAt(const CArray* a, uint32_t idx)
{
    return static_cast<char*>(a->data) + static_cast<size_t>(idx) * a->elemSize;
}

// Doubles a full array before an element is added.
static void CArrayGrowIfFull(CArray* a)
{
    if (a->size == a->capacity) {
        // A copy of an empty array has no room at all, and doubling nothing
        // makes none: start such an array again at one element.
        CArrayReserve(a, a->capacity > 0 ? a->capacity * 2 : 1);
    }
}

void CArrayInit(CArray* a, uint32_t elemSize)
{
    a->data = nullptr;
    a->elemSize = elemSize;
    a->size = 0;
    a->capacity = 0;
    CArrayReserve(a, 1);
}

void CArrayReserve(CArray* a, uint32_t n)
{
    if (n == a->capacity)
        return;
    a->capacity = n;
    size_t bytes = static_cast<size_t>(n) * a->elemSize;
    void* block = realloc(a->data, bytes);
    if (!block && bytes != 0)
        exit(1);
    a->data = block;
}

void CArrayPushBack(CArray* a, const void* elem)
{
    CARRAY_CHECK_INITIALISED(a);
    CArrayGrowIfFull(a);
    a->size++;
    // Fetched through CArrayGet so that its checks run against the new size.
    memcpy(CArrayGet(a, static_cast<int>(a->size) - 1), elem, a->elemSize);
}

void CArrayInsert(CArray* a, int idx, const void* elem)
{
    CARRAY_CHECK_INITIALISED(a);
    CArrayGrowIfFull(a);
    a->size++;
    if (idx >= 0 && idx < static_cast<int>(a->size) - 1)
        memmove(CArrayAt(a, static_cast<uint32_t>(idx) + 1), CArrayAt(a, static_cast<uint32_t>(idx)),
                static_cast<size_t>(a->size - 1 - static_cast<uint32_t>(idx)) * a->elemSize);
    // A negative index, or one beyond the old end, fails the bounds check here.
    memcpy(CArrayGet(a, idx), elem, a->elemSize);
}

void CArrayDelete(CArray* a, int idx)
{
    CARRAY_CHECK(a->size != 0, "Cannot delete from empty array");
    CARRAY_CHECK_INITIALISED(a);
    CARRAY_CHECK_INDEX(a, idx);
    if (idx < static_cast<int>(a->size) - 1)
        memmove(CArrayAt(a, static_cast<uint32_t>(idx)), CArrayAt(a, static_cast<uint32_t>(idx) + 1),
                static_cast<size_t>(a->size - 1 - static_cast<uint32_t>(idx)) * a->elemSize);
    a->size--;
}

void* CArrayGet(CArray* a, int idx)
{
    CARRAY_CHECK_INITIALISED(a);
    CARRAY_CHECK_INDEX(a, idx);
    return CArrayAt(a, static_cast<uint32_t>(idx));
}

void CArrayClear(CArray* a)
{
    a->size = 0;
}

void CArrayRemoveIf(CArray* a, bool (*pred)(void* elem))
{
    char* write = static_cast<char*>(a->data);
    uint32_t kept = 0;
    for (int i = 0; i < static_cast<int>(a->size); i++) {
        void* elem = CArrayGet(a, i);
        if (!pred(elem)) {
            memmove(write, elem, a->elemSize);
            write += a->elemSize;
            kept++;
        }
    }
    a->size = kept;
}

void CArrayTerminate(CArray* a)
{
    if (!a)
        return;
    free(a->data);
    memset(a, 0, sizeof *a);
}

void CArrayCopy(CArray* target, const CArray* source)
{
    CArrayTerminate(target);
    CArrayInit(target, source->elemSize);
    CArrayReserve(target, source->size);
    for (uint32_t i = 0; i < source->size; i++)
        CArrayPushBack(target, CArrayAt(source, i));
}
