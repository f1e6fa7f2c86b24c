// File: libFuzzer target for the sorts of uint128_t keys and of K64V64 and
// K32V32 entries. The first input byte picks the type, the order and the
// misalignment; the rest are the entries. Each array is sorted by Bolta and
// checked against std::sort with the key comparator: the same keys in the
// same order, the same entries as a multiset, and nothing written before the
// array (the block ends with the last entry, so AddressSanitizer sees any
// access past it).

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/sort_fuzz_util.h"

namespace {

using Wide = std::pair<uint64_t, uint64_t>;  // (upper, lower)

Wide KeyOf(const vek::uint128_t& k) { return {k.hi, k.lo}; }
Wide KeyOf(const vek::K64V64& e) { return {0, e.key}; }
Wide KeyOf(const vek::K32V32& e) { return {0, e.key}; }
Wide WholeOf(const vek::uint128_t& k) { return {k.hi, k.lo}; }
Wide WholeOf(const vek::K64V64& e) { return {e.key, e.value}; }
Wide WholeOf(const vek::K32V32& e) { return {e.key, e.value}; }

// Halves that matter: the ends, the top bits of the words and of the half.
uint64_t SmallHalf(uint8_t byte) {
  const uint64_t table[8] = {0,
                             1,
                             2,
                             0x80000000,
                             0x8000000000000000,
                             0xFFFFFFFF,
                             0xFFFFFFFFFFFFFFFE,
                             0xFFFFFFFFFFFFFFFF};
  return table[byte % 8];
}

template <typename E>
E SmallEntry(uint8_t key_byte, uint8_t value_byte) {
  E e;
  if constexpr (std::is_same<E, vek::uint128_t>::value) {
    e.hi = SmallHalf(key_byte >> 3);
    e.lo = SmallHalf(key_byte);
  } else {
    e.key = static_cast<decltype(e.key)>(SmallHalf(key_byte));
    e.value = value_byte;
  }
  return e;
}

// Few input bytes spread over many entries (so that short inputs reach the
// recursion and runs of equal keys stay cheap), or the bytes as entries.
template <typename E>
std::vector<E> EntriesFrom(const uint8_t* data, size_t size, bool widen) {
  std::vector<E> entries;
  if (widen) {
    for (size_t i = 0; i + 2 < size; i += 3) {
      const size_t repeat = data[i + 2] % 16 + 1;
      for (size_t r = 0; r < repeat; ++r) {
        entries.push_back(
            SmallEntry<E>(data[i], static_cast<uint8_t>(data[i + 1] + r)));
      }
    }
  } else {
    for (size_t i = 0; i + sizeof(E) <= size; i += sizeof(E)) {
      E e;
      memcpy(&e, data + i, sizeof(E));
      entries.push_back(e);
    }
  }
  return entries;
}

template <typename E, typename Order>
void Check(const uint8_t* data, size_t size, size_t offset_units, bool widen) {
  constexpr bool kDescending = std::is_same<Order, vek::SortDescending>::value;
  auto key_before = [](const E& a, const E& b) {
    return kDescending ? KeyOf(b) < KeyOf(a) : KeyOf(a) < KeyOf(b);
  };
  auto whole_before = [](const E& a, const E& b) {
    return kDescending ? WholeOf(b) < WholeOf(a) : WholeOf(a) < WholeOf(b);
  };
  const std::vector<E> input = EntriesFrom<E>(data, size, widen);
  // 8-byte steps for the 16-byte types reach starts 8 bytes past a 16-byte
  // boundary too; K32V32 needs only 4-byte alignment.
  const size_t offset = offset_units * (sizeof(E) == 16 ? 8 : 4);
  vek::fuzz_util::GuardedBlock<E> block(input, offset);
  vek::Bolta(block.data(), block.size(), Order());
  const std::vector<E> output = block.Contents();
  if (!block.GuardIntact()) __builtin_trap();

  std::vector<E> expected = input;
  std::sort(expected.begin(), expected.end(), key_before);
  for (size_t i = 0; i < output.size(); ++i) {
    if (KeyOf(output[i]) != KeyOf(expected[i])) __builtin_trap();
  }
  std::vector<E> sorted_out = output;
  std::sort(expected.begin(), expected.end(), whole_before);
  std::sort(sorted_out.begin(), sorted_out.end(), whole_before);
  for (size_t i = 0; i < output.size(); ++i) {
    if (WholeOf(sorted_out[i]) != WholeOf(expected[i])) __builtin_trap();
  }
  // Arrays that one network sorts come out in whole-entry order.
  const size_t small = sizeof(E) == 16 ? 8 : 16;
  if (output.size() <= small) {
    for (size_t i = 0; i < output.size(); ++i) {
      if (WholeOf(output[i]) != WholeOf(expected[i])) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const size_t offset_units = (control >> 2) & 7;
  const bool widen = (control >> 5) & 1;
  ++data;
  --size;
  // Bit 0: order; bits 6 and 7: the type.
  switch ((control >> 6) % 3 * 2 + (control & 1)) {
    case 0:
      Check<vek::uint128_t, vek::SortAscending>(data, size, offset_units,
                                                widen);
      break;
    case 1:
      Check<vek::uint128_t, vek::SortDescending>(data, size, offset_units,
                                                 widen);
      break;
    case 2:
      Check<vek::K64V64, vek::SortAscending>(data, size, offset_units, widen);
      break;
    case 3:
      Check<vek::K64V64, vek::SortDescending>(data, size, offset_units, widen);
      break;
    case 4:
      Check<vek::K32V32, vek::SortAscending>(data, size, offset_units, widen);
      break;
    default:
      Check<vek::K32V32, vek::SortDescending>(data, size, offset_units, widen);
      break;
  }
  return 0;
}
