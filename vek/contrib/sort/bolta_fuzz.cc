// File: libFuzzer target for the 32-bit integer sorts. The first input byte
// picks the key type, the order and the misalignment; the rest are the keys.
// Each array is sorted by Bolta and by std::sort and the results compared.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "vek/contrib/sort/bolta.h"

namespace {

constexpr uint32_t kGuard = 0xC0DEC0DE;

// Spreads few input bytes over many keys so that short inputs still reach
// the recursive path, and long runs of duplicates stay cheap to express.
template <typename Key>
std::vector<Key> KeysFrom(const uint8_t* data, size_t size, bool widen) {
  std::vector<Key> keys;
  if (widen) {
    for (size_t i = 0; i + 1 < size; i += 2) {
      const size_t repeat = data[i + 1] % 8 + 1;
      keys.insert(keys.end(), repeat, static_cast<Key>(data[i] % 5 - 2));
    }
  } else {
    for (size_t i = 0; i + 4 <= size; i += 4) {
      uint32_t word;
      memcpy(&word, data + i, 4);
      keys.push_back(static_cast<Key>(word));
    }
  }
  return keys;
}

template <typename Key, typename Order>
void Check(const uint8_t* data, size_t size, size_t offset, bool widen) {
  std::vector<Key> keys = KeysFrom<Key>(data, size, widen);
  std::vector<Key> expected = keys;
  if (std::is_same<Order, vek::SortAscending>::value) {
    std::sort(expected.begin(), expected.end());
  } else {
    std::sort(expected.begin(), expected.end(), std::greater<Key>());
  }
  // The block ends with the last key, so the sanitizer sees any access past
  // it; the guard words before the keys catch writes there.
  const size_t lanes = offset + keys.size();
  std::unique_ptr<Key[]> storage(new Key[lanes == 0 ? 1 : lanes]);
  std::fill(storage.get(), storage.get() + offset, static_cast<Key>(kGuard));
  Key* const start = storage.get() + offset;
  std::copy(keys.begin(), keys.end(), start);
  vek::Bolta(keys.empty() ? nullptr : start, keys.size(), Order());
  if (!std::equal(expected.begin(), expected.end(), start)) __builtin_trap();
  for (size_t i = 0; i < offset; ++i) {
    if (storage[i] != static_cast<Key>(kGuard)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const size_t offset = (control >> 3) & 3;
  const bool widen = (control >> 5) & 1;
  ++data;
  --size;
  switch (control & 3) {
    case 0:
      Check<uint32_t, vek::SortAscending>(data, size, offset, widen);
      break;
    case 1:
      Check<uint32_t, vek::SortDescending>(data, size, offset, widen);
      break;
    case 2:
      Check<int32_t, vek::SortAscending>(data, size, offset, widen);
      break;
    default:
      Check<int32_t, vek::SortDescending>(data, size, offset, widen);
      break;
  }
  return 0;
}
