// c_array -- the game's one container: fixed-size elements back to back in one
// heap block, doubling from a capacity of 1.
#pragma once
#include <cstdint>

// Elements are plain records moved about as raw bytes, so none may point into
// its own array. elemSize 0 marks an array that is not initialised (all zero,
// or terminated). Misuse (not initialised, index out of range, delete from an
// empty array) ends the program through an assertion; running out of memory
// ends it with status 1.
struct CArray {
    void* data;
    uint32_t elemSize;
    uint32_t size;
    uint32_t capacity;
};

// Overwrites the record (terminate first when reusing); capacity 1, size 0.
void CArrayInit(CArray* a, uint32_t elemSize);
// Sets the capacity to exactly n; never pass n below size.
void CArrayReserve(CArray* a, uint32_t n);
void CArrayPushBack(CArray* a, const void* elem);
// 0 <= idx <= size; idx == size appends.
void CArrayInsert(CArray* a, int idx, const void* elem);
void CArrayDelete(CArray* a, int idx);
// Valid until the next operation that changes the capacity.
void* CArrayGet(CArray* a, int idx);
// Keeps the block and the capacity.
void CArrayClear(CArray* a);
// Removes, in one stable pass, every element for which pred returns true.
// pred sees each element once, in index order, and must not change the array.
void CArrayRemoveIf(CArray* a, bool (*pred)(void* elem));
// Frees the block and zeroes the record; a null array is ignored.
void CArrayTerminate(CArray* a);
// Makes target (initialised or all zero) an independent copy of source.
void CArrayCopy(CArray* target, const CArray* source);
