// File: the library's sort against the scalar reference backend. Every
// instance runs through the exported Bolta and through ScalarBolta on the
// same buffer and from the same generator state; the two must leave the
// same bytes (the keys and the guard bytes around them) and the same state.
// Lengths 0 to 300, every start within 64 bytes at the thresholds of each
// instance, and the hard patterns.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/sort_backends.h"
#include "vek/contrib/sort/scalar_bolta.h"

namespace vek {
namespace {

enum class Pattern {
  kRandomBits,
  kSorted,
  kReversed,
  kAllEqual,
  kTwoAdjacentValues,
  kTwoDistantValues,
  kFewDistinct,
  kRandomDuplicates,
  kOrganPipe,
  kSawtooth,
  kFirstAndLastKeyRuns,
  kMostlyFirstKey,
  kMostlyLastKey,
  kTwoAdjacentAtLastKey,
  kTwoAdjacentAtFirstKey,
  kOneValueFewOthers,
  kMedianOfThreeKiller,
  kFloatSpecials,
};
constexpr Pattern kPatterns[] = {
    Pattern::kRandomBits,
    Pattern::kSorted,
    Pattern::kReversed,
    Pattern::kAllEqual,
    Pattern::kTwoAdjacentValues,
    Pattern::kTwoDistantValues,
    Pattern::kFewDistinct,
    Pattern::kRandomDuplicates,
    Pattern::kOrganPipe,
    Pattern::kSawtooth,
    Pattern::kFirstAndLastKeyRuns,
    Pattern::kMostlyFirstKey,
    Pattern::kMostlyLastKey,
    Pattern::kTwoAdjacentAtLastKey,
    Pattern::kTwoAdjacentAtFirstKey,
    Pattern::kOneValueFewOthers,
    Pattern::kMedianOfThreeKiller,
    Pattern::kFloatSpecials,
};
// The patterns of the sweep over every start, where random keys and many
// ties matter most.
constexpr Pattern kStartPatterns[] = {
    Pattern::kRandomBits, Pattern::kFewDistinct, Pattern::kFirstAndLastKeyRuns,
    Pattern::kTwoAdjacentValues, Pattern::kFloatSpecials};

// One key of a pattern, before it becomes a key of one type: a small rank
// (ranks order as the keys they make), the key that sorts first or last in
// the order being tested, or random bits. `noise` fills what the key leaves
// free (the value of an entry, the low half of a 128-bit key).
struct Token {
  enum Kind { kRank, kFirst, kLast, kBeforeLast, kAfterFirst, kBits } kind;
  uint64_t rank;
  uint64_t noise;
};

// The mapping of tokens onto one key type (KeyMaker<Key>::Make). Ranks are
// ascending keys; the descending order reverses which end is first.
template <class Key>
struct IntegerKeyMaker {
  static Key Make(const Token& t, bool descending) {
    using Limits = std::numeric_limits<Key>;
    const Key first = descending ? Limits::max() : Limits::min();
    const Key last = descending ? Limits::min() : Limits::max();
    const Key step = descending ? Key(-1) : Key(1);
    switch (t.kind) {
      case Token::kFirst:
        return first;
      case Token::kLast:
        return last;
      case Token::kBeforeLast:
        return static_cast<Key>(last - step);
      case Token::kAfterFirst:
        return static_cast<Key>(first + step);
      case Token::kBits:
        return static_cast<Key>(t.noise);
      case Token::kRank:
        break;
    }
    // Around zero for signed keys, so that signs mix.
    return static_cast<Key>(t.rank - (Limits::is_signed ? 40 : 0));
  }
};

template <class Key>
struct FloatKeyMaker {
  using Bits = std::conditional_t<sizeof(Key) == 4, uint32_t, uint64_t>;
  static Key FromBits(Bits b) {
    Key k;
    memcpy(&k, &b, sizeof(k));
    return k;
  }
  static Key Make(const Token& t, bool descending) {
    constexpr Key kInf = std::numeric_limits<Key>::infinity();
    constexpr Key kMax = std::numeric_limits<Key>::max();
    switch (t.kind) {
      case Token::kFirst:
        return descending ? kInf : -kInf;
      case Token::kLast:
        return descending ? -kInf : kInf;
      case Token::kBeforeLast:
        return descending ? -kMax : kMax;
      case Token::kAfterFirst:
        return descending ? kMax : -kMax;
      case Token::kBits:
        return FromBits(static_cast<Bits>(t.noise));
      case Token::kRank:
        break;
    }
    // Ranks 0 and 1 are -0.0 and +0.0, equal keys of different bits.
    if (t.rank < 2) return t.rank == 0 ? -Key{0} : Key{0};
    return (static_cast<Key>(t.rank) - 40) * Key{0.25};
  }
  // NaNs of both signs and several payloads, signed zeros, subnormals and
  // infinities.
  static Key Special(uint64_t r) {
    constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
    constexpr Bits kExponent =
        static_cast<Bits>(sizeof(Key) == 4 ? 0x7F800000 : 0x7FF0000000000000);
    constexpr Bits kQuiet = (kExponent >> 1) & ~kExponent;
    constexpr Bits kMinNormal = kExponent & (~kExponent + 1);
    const Bits specials[] = {kExponent | 1,
                             kSign | kExponent | 1,
                             kExponent | kQuiet,
                             kSign | kExponent | kQuiet,
                             kSign - 1,
                             0,
                             kSign,
                             1,
                             kSign | 1,
                             kMinNormal - 1,
                             kSign | (kMinNormal - 1),
                             kExponent - 1,
                             kSign | (kExponent - 1),
                             kExponent,
                             kSign | kExponent};
    constexpr size_t kCount = sizeof(specials) / sizeof(specials[0]);
    return FromBits(specials[r % kCount]);
  }
};

template <class Key>
struct KeyMaker : std::conditional_t<std::is_integral<Key>::value,
                                     IntegerKeyMaker<Key>, FloatKeyMaker<Key>> {
};

// A 64-bit key lane from a token, for the key types of 64-bit fields.
inline uint64_t Key64(const Token& t, bool descending) {
  return IntegerKeyMaker<uint64_t>::Make(t, descending);
}

template <>
struct KeyMaker<uint128_t> {
  static uint128_t Make(const Token& t, bool descending) {
    const uint64_t key = Key64(t, descending);
    if (t.kind == Token::kRank) {
      // Ranks cross the borrow between the halves.
      return uint128_t{(t.rank & 1) ? ~uint64_t{0} : t.noise & 1, t.rank >> 1};
    }
    if (t.kind == Token::kBits) return uint128_t{t.noise, t.noise >> 61};
    return uint128_t{key, key};
  }
};

template <>
struct KeyMaker<K64V64> {
  static K64V64 Make(const Token& t, bool descending) {
    return K64V64{t.noise, Key64(t, descending)};
  }
};

template <>
struct KeyMaker<K32V32> {
  static K32V32 Make(const Token& t, bool descending) {
    return K32V32{static_cast<uint32_t>(t.noise >> 32),
                  static_cast<uint32_t>(Key64(t, descending) >>
                                        (t.kind == Token::kRank ? 0 : 32))};
  }
};

template <class Key>
Key MakeKey(Pattern p, const Token& t, bool descending, uint64_t r) {
  if constexpr (std::is_floating_point<Key>::value) {
    if (p == Pattern::kFloatSpecials && r % 4 != 0) {
      return KeyMaker<Key>::Special(r >> 2);
    }
  }
  return KeyMaker<Key>::Make(t, descending);
}

// SplitMix64: cheap to seed once per case.
struct Random {
  uint64_t state;
  uint64_t operator()() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

Token TokenAt(Pattern p, size_t i, size_t n, Random& rng) {
  const uint64_t r = rng();
  const uint64_t noise = rng();
  auto rank = [&](uint64_t v) { return Token{Token::kRank, v, noise}; };
  auto kind = [&](Token::Kind k) { return Token{k, 0, noise}; };
  switch (p) {
    case Pattern::kRandomBits:
    case Pattern::kFloatSpecials:
      return kind(Token::kBits);
    case Pattern::kSorted:
      return rank(i);
    case Pattern::kReversed:
      return rank(n - i);
    case Pattern::kAllEqual:
      return rank(7);
    case Pattern::kTwoAdjacentValues:
      return rank(20 + r % 2);
    case Pattern::kTwoDistantValues:
      return rank(r % 2 ? 3 : 70);
    case Pattern::kFewDistinct:
      return rank(r % 5 * 3);
    case Pattern::kRandomDuplicates:
      return rank(r % (n / 4 + 1));
    case Pattern::kOrganPipe:
      return rank(i < n / 2 ? i : n - i);
    case Pattern::kSawtooth:
      return rank(i % 23);
    case Pattern::kFirstAndLastKeyRuns:
      if (r % 8 == 0) return rank(r % 50);
      return kind((i / 13) % 2 ? Token::kLast : Token::kFirst);
    case Pattern::kMostlyFirstKey:
      return r % 10 ? kind(Token::kFirst) : rank(r % 30);
    case Pattern::kMostlyLastKey:
      return r % 10 ? kind(Token::kLast) : rank(r % 30);
    case Pattern::kTwoAdjacentAtLastKey:
      return kind(r % 2 ? Token::kLast : Token::kBeforeLast);
    case Pattern::kTwoAdjacentAtFirstKey:
      return kind(r % 2 ? Token::kFirst : Token::kAfterFirst);
    case Pattern::kOneValueFewOthers:
      return r % 16 ? rank(33) : rank(r % 64);
    case Pattern::kMedianOfThreeKiller: {
      // The classic sequence against a middle-of-three pivot.
      const size_t half = n / 2;
      if (i < half) return rank(i % 2 ? half + i : i + 1);
      return rank(2 * (i - half) + 2);
    }
  }
  return kind(Token::kBits);
}

// Sorting instance under test: a key type in both orders, through the
// library's Bolta overloads or, with `instances`, one backend's directly.
template <class Key>
class OracleChecker {
 public:
  explicit OracleChecker(const internal::SortInstances* instances = nullptr)
      : instances_(instances) {}

  // Starts step by 8 bytes for the 16-byte keys, which sort from there too.
  static constexpr size_t kStartStep = alignof(Key) < 8 ? alignof(Key) : 8;
  static constexpr size_t kGuardBytes = 64;

  // Runs both sorts on the keys of `pattern` at `start` bytes past a 64-byte
  // boundary; false (with a failure recorded) when they differ.
  bool Compare(Pattern pattern, size_t n, size_t start, bool descending) {
    Random rng{n * 1000003 + start * 101 + static_cast<size_t>(pattern) * 7 +
               descending};
    const size_t bytes = n * sizeof(Key) + start + 2 * kGuardBytes;
    unsigned char* const input = input_.Reset(bytes);
    for (size_t i = 0; i < bytes; i += 8) {
      const uint64_t r = rng();
      memcpy(input + i, &r, bytes - i < 8 ? bytes - i : 8);
    }
    const size_t at = kGuardBytes + start;
    for (size_t i = 0; i < n; ++i) {
      const Token t = TokenAt(pattern, i, n, rng);
      const Key key = MakeKey<Key>(pattern, t, descending, rng());
      memcpy(input + at + i * sizeof(Key), &key, sizeof(key));
    }
    const uint64_t state[3] = {rng(), rng(), rng() | 1};

    unsigned char* const library = library_.Reset(bytes);
    unsigned char* const reference = reference_.Reset(bytes);
    memcpy(library, input, bytes);
    memcpy(reference, input, bytes);
    uint64_t library_state[3];
    uint64_t reference_state[3];
    Run(library + at, n, descending, state, library_state, false);
    Run(reference + at, n, descending, state, reference_state, true);
    const bool same_state =
        memcmp(library_state, reference_state, sizeof(state)) == 0;
    if (same_state && memcmp(library, reference, bytes) == 0) return true;
    size_t first = 0;
    while (first < bytes && library[first] == reference[first]) ++first;
    ADD_FAILURE() << "pattern " << static_cast<int>(pattern) << ", " << n
                  << " keys at +" << start << " bytes, "
                  << (descending ? "descending" : "ascending")
                  << ": first different byte " << first << " (keys start at "
                  << at << "), states " << (same_state ? "agree" : "differ");
    return false;
  }

  void Run(unsigned char* at, size_t n, bool descending, const uint64_t* state,
           uint64_t* end_state, bool reference) const {
    uint64_t* thread_state = GetGeneratorState();
    memcpy(thread_state, state, 3 * sizeof(uint64_t));
    Key* keys = reinterpret_cast<Key*>(at);
    if (reference) {
      descending ? ScalarBolta(keys, n, SortDescending())
                 : ScalarBolta(keys, n, SortAscending());
    } else if (instances_ != nullptr) {
      descending ? instances_->Sort(keys, n, SortDescending())
                 : instances_->Sort(keys, n, SortAscending());
    } else {
      descending ? Bolta(keys, n, SortDescending())
                 : Bolta(keys, n, SortAscending());
    }
    memcpy(end_state, thread_state, 3 * sizeof(uint64_t));
  }

  // Bytes that start on a 64-byte boundary: where the samples are taken
  // depends on the address modulo 64.
  class Buffer {
   public:
    unsigned char* Reset(size_t bytes) {
      storage_.resize(bytes + 64);
      const uintptr_t address = reinterpret_cast<uintptr_t>(storage_.data());
      return storage_.data() + (64 - address % 64) % 64;
    }

   private:
    std::vector<unsigned char> storage_;
  };

  const internal::SortInstances* const instances_;
  Buffer input_, library_, reference_;

 public:
  // Every case below; stops at the first that differs.
  void CheckEveryCase();
};

template <class Key>
class SortOracleTest : public ::testing::Test {};

using KeyTypes =
    ::testing::Types<uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t,
                     float, double, uint128_t, K64V64, K32V32>;

template <class Key>
void OracleChecker<Key>::CheckEveryCase() {
  constexpr size_t kKeyBytes = sizeof(Key);
  // Lanes of 64-bit keys per vector, and the instance's thresholds in keys:
  // the largest part for a network, a partition's two blocks and held-back
  // vector, and twice the network limit.
  constexpr size_t kVectorKeys = kKeyBytes >= 16 ? 1 : 16 / kKeyBytes;
  constexpr size_t kSmallMax =
      kKeyBytes <= 4 ? 256 / kKeyBytes : 128 / kKeyBytes;
  constexpr size_t kBlockKeys = 4 * kVectorKeys;
  const size_t thresholds[] = {kSmallMax - 1,
                               kSmallMax,
                               kSmallMax + 1,
                               kSmallMax + 2,
                               kSmallMax + kVectorKeys,
                               2 * kBlockKeys + kVectorKeys - 1,
                               2 * kBlockKeys + kVectorKeys,
                               2 * kBlockKeys + kVectorKeys + 1,
                               3 * kBlockKeys + kVectorKeys + 1,
                               2 * kSmallMax + 3,
                               299,
                               1000};
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    for (size_t n = 0; n <= 300; ++n) {
      for (const Pattern p : kPatterns) {
        if (!Compare(p, n, 0, descending)) return;
      }
    }
    for (const size_t n : thresholds) {
      for (size_t start = 0; start < 64; start += kStartStep) {
        for (const Pattern p : kStartPatterns) {
          if (!Compare(p, n, start, descending)) return;
        }
      }
    }
    // Deeper recursion, where parts of every kind meet the shortcuts.
    for (const Pattern p : kPatterns) {
      if (!Compare(p, 4099, kStartStep, descending)) return;
    }
    for (const Pattern p : kStartPatterns) {
      if (!Compare(p, 20000, kStartStep, descending)) return;
    }
  }
}

TYPED_TEST_SUITE(SortOracleTest, KeyTypes);

TYPED_TEST(SortOracleTest, SameBitsAndStateAsTheScalarBackend) {
  OracleChecker<TypeParam>().CheckEveryCase();
}

// A single -0.0 at each place among finite keys and NaNs: where the sort
// meets the one key that the integers of its values cannot tell from +0.0,
// what it already did to the keys before it must leave no trace.
TEST(SortOracleFloatTest, OneNegativeZeroAtEveryPlace) {
  OracleChecker<double> checker;
  constexpr uint64_t kNaN = 0x7FF8000000000001;
  for (const size_t n : {size_t{17}, size_t{50}, size_t{103}}) {
    for (size_t zero = 0; zero < n; ++zero) {
      for (const bool descending : {false, true}) {
        Random rng{n * 131 + zero * 2 + descending};
        std::vector<double> input(n);
        for (size_t i = 0; i < n; ++i) {
          // Finite keys of both signs, none a zero; a NaN now and then.
          uint64_t bits = (rng() & 0xBFFFFFFFFFFFFFFF) | 1;
          if (i % 11 == 3) bits = kNaN;
          memcpy(&input[i], &bits, sizeof(bits));
        }
        input[zero] = -0.0;
        const uint64_t state[3] = {rng(), rng(), rng() | 1};
        // Both copies at the same place within 64 bytes, as the samples are.
        const size_t bytes = n * sizeof(double);
        unsigned char* const library = checker.library_.Reset(bytes);
        unsigned char* const reference = checker.reference_.Reset(bytes);
        memcpy(library, input.data(), bytes);
        memcpy(reference, input.data(), bytes);
        uint64_t library_state[3];
        uint64_t reference_state[3];
        checker.Run(library, n, descending, state, library_state, false);
        checker.Run(reference, n, descending, state, reference_state, true);
        ASSERT_EQ(memcmp(library, reference, bytes), 0)
            << n << " keys, -0.0 at " << zero << ", "
            << (descending ? "descending" : "ascending");
        ASSERT_EQ(memcmp(library_state, reference_state, sizeof(state)), 0)
            << n << " keys, -0.0 at " << zero;
      }
    }
  }
}

// Every backend of the build that this CPU runs, called directly, whichever
// one the library chose; the others are skipped by name.
class SortOracleBackendTest : public ::testing::TestWithParam<size_t> {
 protected:
  static const internal::SortBackend& Backend(size_t i) {
    size_t count;
    return internal::SortBackends(&count)[i];
  }
};

// False once a case has failed.
template <class Key>
bool CheckKeyType(const internal::SortInstances* instances) {
  SCOPED_TRACE(::testing::Message()
               << "keys of " << sizeof(Key) << " bytes, "
               << (std::is_signed<Key>::value ? "signed" : "other"));
  OracleChecker<Key>(instances).CheckEveryCase();
  return !::testing::Test::HasFailure();
}
template <class... Keys>
void CheckEveryKeyType(const internal::SortInstances* instances) {
  (CheckKeyType<Keys>(instances) && ...);
}

TEST_P(SortOracleBackendTest, SameBitsAndStateAsTheScalarBackend) {
  const internal::SortBackend& backend = Backend(GetParam());
  if (!backend.supported()) {
    GTEST_SKIP() << "backend " << backend.name << ": this CPU does not run it";
  }
  CheckEveryKeyType<uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t,
                    float, double, uint128_t, K64V64, K32V32>(
      backend.instances);
}

size_t BackendCount() {
  size_t count;
  internal::SortBackends(&count);
  return count;
}

INSTANTIATE_TEST_SUITE_P(Backends, SortOracleBackendTest,
                         ::testing::Range(size_t{0}, BackendCount()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           size_t count;
                           return std::string(
                               internal::SortBackends(&count)[info.param].name);
                         });

// Whether this CPU runs the backend of that name, as the compiler's runtime
// sees it (for AVX and AVX-512 it also checks the state that the operating
// system saves): each x86 backend's defining features. False for a name
// the test does not know.
bool CpuRunsBackendNamed([[maybe_unused]] const std::string& name,
                         bool* known) {
  *known = true;
#if defined(__x86_64__)
  const bool v3 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
      __builtin_cpu_supports("popcnt");
  if (name == "avx2") return v3;
  if (name == "avx512") {
    return v3 && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512vl");
  }
#endif
  *known = false;
  return false;
}

// Identical output makes the choice invisible to every other test: a wrong
// feature bit would quietly leave a CPU on a slower backend.
TEST(SortBackendChoiceTest, ChoosesTheLastBackendThatTheCpuRuns) {
  size_t count;
  const internal::SortBackend* backends = internal::SortBackends(&count);
  ASSERT_GE(count, 1u);
  EXPECT_TRUE(backends[0].supported()) << "the baseline " << backends[0].name;
  const internal::SortBackend* best = &backends[0];
  for (size_t i = 1; i < count; ++i) {
    bool known;
    const bool runs = CpuRunsBackendNamed(backends[i].name, &known);
    if (!known) {
      GTEST_SKIP() << "backend " << backends[i].name
                   << ": this test does not know what it needs";
    }
    EXPECT_EQ(backends[i].supported(), runs) << "backend " << backends[i].name;
    if (runs) best = &backends[i];
  }
  EXPECT_EQ(&internal::ChosenSortInstances(), best->instances)
      << "expected backend " << best->name;
}

}  // namespace
}  // namespace vek
