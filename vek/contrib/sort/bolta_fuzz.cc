// File: libFuzzer targets for the sorts of integer and floating-point keys
// of one width: bolta_fuzz for 32-bit keys, bolta_64bit_fuzz (built with
// VEK_FUZZ_KEY_BYTES 8) for 64-bit keys. The first input byte picks the key
// type, the order and the misalignment; the rest are the keys. Each array is
// sorted by Bolta and by std::sort (for floating point: by value, with every
// NaN moved to the end as the canonical NaN) and the results compared.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/sort_fuzz_util.h"
#include "vek/testing/key_bits_test_util.h"

#ifndef VEK_FUZZ_KEY_BYTES
#define VEK_FUZZ_KEY_BYTES 4
#endif

namespace {

constexpr bool kWide = VEK_FUZZ_KEY_BYTES == 8;
using UnsignedKey = std::conditional_t<kWide, uint64_t, uint32_t>;
using SignedKey = std::conditional_t<kWide, int64_t, int32_t>;
using FloatKey = std::conditional_t<kWide, double, float>;

using vek::test_util::Bits;
using vek::test_util::BitsOf;
using vek::test_util::FromBits;

template <typename Key>
bool IsNaN(Key key) {
  return key != key;
}

// Small values for the widened form: for floating point the keys whose bits
// matter (both zeros, the smallest subnormals, infinities, NaNs of both
// signs), for integers values around zero.
template <typename Key>
Key SmallKey(uint8_t byte) {
  if constexpr (std::is_floating_point<Key>::value) {
    constexpr BitsOf<Key> kSign = BitsOf<Key>{1} << (8 * sizeof(Key) - 1);
    constexpr BitsOf<Key> kInf = static_cast<BitsOf<Key>>(
        sizeof(Key) == 4 ? uint64_t{0x7F800000} : uint64_t{0x7FF0000000000000});
    const BitsOf<Key> table[8] = {
        0, kSign, 1, kSign | 1, kInf, kSign | kInf, kInf | 1, kSign | kInf | 5};
    const Key key = FromBits<Key>(table[byte % 8]);
    return byte & 8 ? key : static_cast<Key>(byte % 5) - 2;
  } else {
    return static_cast<Key>(byte % 5 - 2);
  }
}

// Spreads few input bytes over many keys so that short inputs still reach
// the recursive path, and long runs of duplicates stay cheap to express.
template <typename Key>
std::vector<Key> KeysFrom(const uint8_t* data, size_t size, bool widen) {
  std::vector<Key> keys;
  if (widen) {
    for (size_t i = 0; i + 1 < size; i += 2) {
      const size_t repeat = data[i + 1] % 8 + 1;
      keys.insert(keys.end(), repeat, SmallKey<Key>(data[i]));
    }
  } else {
    for (size_t i = 0; i + sizeof(Key) <= size; i += sizeof(Key)) {
      Key key;
      memcpy(&key, data + i, sizeof(Key));
      keys.push_back(key);
    }
  }
  return keys;
}

// The expected result: std::sort, for floating point of the non-NaN keys by
// value, followed by one canonical NaN per NaN key.
template <typename Key, typename Order>
std::vector<Key> Expected(std::vector<Key> keys) {
  size_t nan_count = 0;
  if constexpr (std::is_floating_point<Key>::value) {
    const auto nans = std::remove_if(keys.begin(), keys.end(), IsNaN<Key>);
    nan_count = static_cast<size_t>(keys.end() - nans);
    keys.erase(nans, keys.end());
  }
  vek::fuzz_util::SortInOrder<Order>(keys);
  const Key nan = FromBits<Key>(~BitsOf<Key>{0} >> 1);
  keys.insert(keys.end(), nan_count, nan);
  return keys;
}

// Equal bits, except that zeros of either sign match each other (their signs
// follow the networks and the two-value rewrites).
template <typename Key>
bool SameKey(Key a, Key b) {
  return Bits(a) == Bits(b) || (a == 0 && b == 0);
}

template <typename Key, typename Order>
void Check(const uint8_t* data, size_t size, size_t offset, bool widen) {
  std::vector<Key> keys = KeysFrom<Key>(data, size, widen);
  const std::vector<Key> expected = Expected<Key, Order>(keys);
  vek::fuzz_util::GuardedBlock<Key> block(keys, offset * sizeof(Key));
  vek::Bolta(block.data(), block.size(), Order());
  const std::vector<Key> sorted = block.Contents();
  if (!std::equal(expected.begin(), expected.end(), sorted.begin(),
                  SameKey<Key>) ||
      !block.GuardIntact()) {
    __builtin_trap();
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
  // Bits 0 and 1: order and signedness; bit 6: integer or floating point.
  switch ((control >> 6 & 1) * 4 + (control & 3)) {
    case 0:
      Check<UnsignedKey, vek::SortAscending>(data, size, offset, widen);
      break;
    case 1:
      Check<UnsignedKey, vek::SortDescending>(data, size, offset, widen);
      break;
    case 2:
      Check<SignedKey, vek::SortAscending>(data, size, offset, widen);
      break;
    case 3:
      Check<SignedKey, vek::SortDescending>(data, size, offset, widen);
      break;
    case 4:
    case 6:
      Check<FloatKey, vek::SortAscending>(data, size, offset, widen);
      break;
    default:
      Check<FloatKey, vek::SortDescending>(data, size, offset, widen);
      break;
  }
  return 0;
}
