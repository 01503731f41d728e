#pragma once
// LSD radix sort of 64-bit keys whose significant bits are the low keyBits.
#include <cstddef>
#include <cstdint>

namespace NorvaneCount {

// Number of scatter passes the sort makes for keys of keyBits bits (at least 1).
int RadixPasses(int keyBits);
// Sorts data[0..n) using scratch[0..n); the sorted keys end in data when RadixPasses is even,
// else in scratch. Returns the array that holds them.
uint64_t* RadixSort(uint64_t* data, uint64_t* scratch, size_t n, int keyBits);

}  // namespace NorvaneCount
