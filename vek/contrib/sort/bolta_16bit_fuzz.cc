// File: libFuzzer target for the 16-bit integer sorts. The first input byte
// picks the key type and order, the second the misalignment within a 64-byte
// block and how the rest becomes keys. Each array is sorted by Bolta and by
// std::sort and the results compared.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/sort_fuzz_util.h"

namespace {

// Either two bytes per key, or runs of few values (including both extreme
// keys) so that short inputs reach the recursive path and its shortcuts.
template <typename Key>
std::vector<Key> KeysFrom(const uint8_t* data, size_t size, bool widen) {
  std::vector<Key> keys;
  if (widen) {
    const Key values[6] = {
        std::numeric_limits<Key>::min(),
        static_cast<Key>(std::numeric_limits<Key>::min() + 1),
        0,
        1,
        static_cast<Key>(std::numeric_limits<Key>::max() - 1),
        std::numeric_limits<Key>::max()};
    for (size_t i = 0; i + 1 < size; i += 2) {
      const size_t repeat = data[i + 1] % 32 + 1;
      keys.insert(keys.end(), repeat, values[data[i] % 6]);
    }
  } else {
    for (size_t i = 0; i + 2 <= size; i += 2) {
      uint16_t bits;
      memcpy(&bits, data + i, 2);
      keys.push_back(static_cast<Key>(bits));
    }
  }
  return keys;
}

template <typename Key, typename Order>
void Check(const uint8_t* data, size_t size, size_t offset, bool widen) {
  std::vector<Key> keys = KeysFrom<Key>(data, size, widen);
  std::vector<Key> expected = keys;
  vek::fuzz_util::SortInOrder<Order>(expected);
  vek::fuzz_util::GuardedBlock<Key> block(keys, offset * sizeof(Key));
  vek::Bolta(block.data(), block.size(), Order());
  if (block.Contents() != expected || !block.GuardIntact()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t order = data[0];
  const size_t offset = data[1] & 31;
  const bool widen = (data[1] >> 5) & 1;
  data += 2;
  size -= 2;
  switch (order & 3) {
    case 0:
      Check<uint16_t, vek::SortAscending>(data, size, offset, widen);
      break;
    case 1:
      Check<uint16_t, vek::SortDescending>(data, size, offset, widen);
      break;
    case 2:
      Check<int16_t, vek::SortAscending>(data, size, offset, widen);
      break;
    default:
      Check<int16_t, vek::SortDescending>(data, size, offset, widen);
      break;
  }
  return 0;
}
