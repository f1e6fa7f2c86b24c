// File: the public sort interface of libvek_contrib: the key and order types,
// the Bolta overloads that sort an array in place, the Sorter class that
// forwards to them, and the per-thread generator state behind the pivot
// sampling.

#ifndef VEK_CONTRIB_SORT_BOLTA_H_
#define VEK_CONTRIB_SORT_BOLTA_H_

#include <stddef.h>
#include <stdint.h>

#include "vek/base.h"

namespace vek {

// uint128_t
//
// An unsigned 128-bit key: `lo` holds the lower 64 bits, `hi` the upper 64
// bits. Keys order as unsigned 128-bit numbers, `hi` first. The type is
// 16-byte aligned; an array that starts 8 bytes past a 16-byte boundary
// (through a cast) still sorts correctly.
struct alignas(16) uint128_t {
  uint64_t lo;
  uint64_t hi;
};

// K64V64
//
// A key-value entry of two unsigned 64-bit fields, ordered by `key` alone;
// entries are moved whole, so every value stays with its key. Aligned as
// uint128_t.
struct alignas(16) K64V64 {
  uint64_t value;
  uint64_t key;
};

// K32V32
//
// A key-value entry of two unsigned 32-bit fields, ordered by `key` alone;
// entries are moved whole. Arrays need only 4-byte alignment.
struct K32V32 {
  uint32_t value;
  uint32_t key;
};

// float16_t
//
// The bit pattern of an IEEE 754 binary16 value. Storage only: this build has
// no 16-bit floating point, and its Bolta overloads end the process.
struct float16_t {
  uint16_t bits;
};

// Order tags: the third argument of Bolta and of the Sorter call operators
// selects the order at compile time.
struct SortAscending {};
struct SortDescending {};

// Bolta
//
// Sorts `keys[0]` to `keys[num - 1]` in place in the order of the tag.
// `num` counts elements of the key type. Integer keys order by value;
// `K32V32` and `K64V64` by `key` only (the sort is not stable); `uint128_t`
// as a 128-bit number. With `num` 0 no key is touched and `keys` may be null.
// The sort allocates no heap memory and reports nothing.
//
// Example:
//   uint32_t keys[] = {3, 1, 2};
//   vek::Bolta(keys, 3, vek::SortAscending());  // keys: 1, 2, 3
VEK_API void Bolta(uint16_t* keys, size_t num, SortAscending);
VEK_API void Bolta(uint16_t* keys, size_t num, SortDescending);
VEK_API void Bolta(uint32_t* keys, size_t num, SortAscending);
VEK_API void Bolta(uint32_t* keys, size_t num, SortDescending);
VEK_API void Bolta(uint64_t* keys, size_t num, SortAscending);
VEK_API void Bolta(uint64_t* keys, size_t num, SortDescending);
VEK_API void Bolta(int16_t* keys, size_t num, SortAscending);
VEK_API void Bolta(int16_t* keys, size_t num, SortDescending);
VEK_API void Bolta(int32_t* keys, size_t num, SortAscending);
VEK_API void Bolta(int32_t* keys, size_t num, SortDescending);
VEK_API void Bolta(int64_t* keys, size_t num, SortAscending);
VEK_API void Bolta(int64_t* keys, size_t num, SortDescending);
// Not sorted in this build: both end the process through Abort.
VEK_API void Bolta(float16_t* keys, size_t num, SortAscending);
VEK_API void Bolta(float16_t* keys, size_t num, SortDescending);
VEK_API void Bolta(float* keys, size_t num, SortAscending);
VEK_API void Bolta(float* keys, size_t num, SortDescending);
VEK_API void Bolta(double* keys, size_t num, SortAscending);
VEK_API void Bolta(double* keys, size_t num, SortDescending);
VEK_API void Bolta(uint128_t* keys, size_t num, SortAscending);
VEK_API void Bolta(uint128_t* keys, size_t num, SortDescending);
VEK_API void Bolta(K64V64* keys, size_t num, SortAscending);
VEK_API void Bolta(K64V64* keys, size_t num, SortDescending);
VEK_API void Bolta(K32V32* keys, size_t num, SortAscending);
VEK_API void Bolta(K32V32* keys, size_t num, SortDescending);

// Sorter
//
// A thin object whose call operators forward to the Bolta overload of the
// same key type and order, through the library's exported symbol (so an
// overload that another module interposes is the one that runs). It holds no
// state; one Sorter may be used by several threads at once.
class VEK_API Sorter {
 public:
  // Allocates nothing.
  Sorter();

  // Does nothing.
  void Delete();

  // Does nothing; reads and writes nothing.
  static void Fill24Bytes(const void* seed, size_t seed_bytes, void* bytes);

  // Returns: what vek::HaveFloat64() returns (true in this build).
  static bool HaveFloat64();

  void operator()(uint16_t* keys, size_t num, SortAscending) const;
  void operator()(uint16_t* keys, size_t num, SortDescending) const;
  void operator()(uint32_t* keys, size_t num, SortAscending) const;
  void operator()(uint32_t* keys, size_t num, SortDescending) const;
  void operator()(uint64_t* keys, size_t num, SortAscending) const;
  void operator()(uint64_t* keys, size_t num, SortDescending) const;
  void operator()(int16_t* keys, size_t num, SortAscending) const;
  void operator()(int16_t* keys, size_t num, SortDescending) const;
  void operator()(int32_t* keys, size_t num, SortAscending) const;
  void operator()(int32_t* keys, size_t num, SortDescending) const;
  void operator()(int64_t* keys, size_t num, SortAscending) const;
  void operator()(int64_t* keys, size_t num, SortDescending) const;
  void operator()(float16_t* keys, size_t num, SortAscending) const;
  void operator()(float16_t* keys, size_t num, SortDescending) const;
  void operator()(float* keys, size_t num, SortAscending) const;
  void operator()(float* keys, size_t num, SortDescending) const;
  void operator()(double* keys, size_t num, SortAscending) const;
  void operator()(double* keys, size_t num, SortDescending) const;
  void operator()(uint128_t* keys, size_t num, SortAscending) const;
  void operator()(uint128_t* keys, size_t num, SortDescending) const;
  void operator()(K64V64* keys, size_t num, SortAscending) const;
  void operator()(K64V64* keys, size_t num, SortDescending) const;
  void operator()(K32V32* keys, size_t num, SortAscending) const;
  void operator()(K32V32* keys, size_t num, SortDescending) const;

 private:
  // Set by the constructor and read by nothing.
  [[maybe_unused]] void* storage_;
};

// GetGeneratorState
//
// Returns: the calling thread's generator state, three unsigned 64-bit words
// `s0`, `s1`, `counter`. A state whose `counter` is 0 is first seeded from
// the clock and gets `counter` 1. The pointer is valid for the thread's
// lifetime; nothing in the library calls this function.
VEK_API uint64_t* GetGeneratorState();

// Fill16BytesSecure
//
// Returns: whether it filled the 16 bytes at `bytes` with secure random
// data; in this build it writes nothing and returns false. The sort asks it
// for a seed through this exported symbol, so a definition interposed by
// another module supplies it.
VEK_API bool Fill16BytesSecure(void* bytes);

}  // namespace vek

#endif  // VEK_CONTRIB_SORT_BOLTA_H_
