// File: checks that the library reaches Fill16BytesSecure and the Bolta
// overloads through their exported symbols, and the C library's clock()
// through the dynamic linker: the definitions in this program take their
// place for the whole process.

#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/generator_state.h"

namespace {

// What the clock returns, and the words of its caller's stack as they were
// when it was read (the first at stack_words_at).
clock_t clock_value = 0;
constexpr size_t kStackWords = 128;
uintptr_t stack_words_at = 0;
uintptr_t stack_words[kStackWords];

// Reads across the frames above it, redzones included.
__attribute__((noinline, no_sanitize_address)) void CopyStackWords(
    uintptr_t from) {
  const volatile uintptr_t* words =
      reinterpret_cast<const volatile uintptr_t*>(from);
  for (size_t i = 0; i < kStackWords; ++i) stack_words[i] = words[i];
  stack_words_at = from;
}

}  // namespace

extern "C" clock_t clock() noexcept {
  // Everything above this local belongs to this call or to its callers.
  volatile char marker = 0;
  const uintptr_t above = reinterpret_cast<uintptr_t>(&marker) + 1;
  CopyStackWords((above + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1));
  return clock_value;
}

namespace vek {

int fill_calls = 0;
bool fill_succeeds = true;
constexpr uint64_t kSecureSeed[2] = {0x0123456789ABCDEFull,
                                     0x1122334455667788ull};

bool Fill16BytesSecure(void* bytes) {
  ++fill_calls;
  if (!fill_succeeds) return false;
  memcpy(bytes, kSecureSeed, sizeof(kSecureSeed));
  return true;
}

int32_t* interposed_keys = nullptr;
size_t interposed_num = 0;

void Bolta(int32_t* keys, size_t num, SortDescending) {
  interposed_keys = keys;
  interposed_num = num;
}

double* interposed_double_keys = nullptr;

void Bolta(double* keys, size_t, SortAscending) {
  interposed_double_keys = keys;
}

K64V64* interposed_entries = nullptr;

void Bolta(K64V64* keys, size_t, SortDescending) { interposed_entries = keys; }

namespace {

TEST(SortInterposeTest, AnInterposedFill16BytesSecureSuppliesTheSeed) {
  std::thread([] {
    std::vector<uint32_t> keys(200, 5);
    Bolta(keys.data(), keys.size(), SortAscending());
    EXPECT_EQ(fill_calls, 1);
    internal::GeneratorState expected{kSecureSeed[0], kSecureSeed[1], 1};
    for (int i = 0; i < 3; ++i) internal::NextRandom(expected);
    const uint64_t* state = GetGeneratorState();
    EXPECT_EQ(state[0], expected.s0);
    EXPECT_EQ(state[1], expected.s1);
    EXPECT_EQ(state[2], 4u);
  }).join();
  // GetGeneratorState seeds from the clock without asking.
  std::thread([] {
    EXPECT_EQ(GetGeneratorState()[2], 1u);
    EXPECT_EQ(fill_calls, 1);
  }).join();
}

TEST(SortInterposeTest, SortsOfAtMost64KeysLeaveTheStateUnseeded) {
  std::thread([] {
    const int calls_before = fill_calls;
    std::vector<uint32_t> keys(64, 3);
    for (size_t n = 0; n <= 64; ++n) {
      Bolta(keys.data(), n, SortAscending());
      Bolta(reinterpret_cast<int32_t*>(keys.data()), n, SortAscending());
    }
    EXPECT_EQ(fill_calls, calls_before);
    // Still unseeded: GetGeneratorState seeds it now, from the clock.
    const uint64_t* state = GetGeneratorState();
    EXPECT_NE(state[0], kSecureSeed[0]);
    EXPECT_EQ(state[2], 1u);
  }).join();
}

// The address of a function that libvek_contrib does not export, from the
// symbol table of the library's file.
uintptr_t LibraryFunctionAddress(const char* symbol) {
  struct Library {
    std::string path;
    uintptr_t bias = 0;
  } library;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (strstr(info->dlpi_name, "libvek_contrib.so") == nullptr) return 0;
        static_cast<Library*>(data)->path = info->dlpi_name;
        static_cast<Library*>(data)->bias = info->dlpi_addr;
        return 1;
      },
      &library);
  std::ifstream in(library.path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  // memcpy, as the file's bytes need not be aligned for the structs.
  auto read = [&file](auto* out, size_t offset) {
    if (offset + sizeof(*out) <= file.size()) {
      memcpy(out, file.data() + offset, sizeof(*out));
    }
  };
  ElfW(Ehdr) header{};
  read(&header, 0);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    ElfW(Shdr) table{};
    read(&table, header.e_shoff + i * sizeof(table));
    if (table.sh_type != SHT_SYMTAB) continue;
    ElfW(Shdr) names{};
    read(&names, header.e_shoff + table.sh_link * sizeof(names));
    for (size_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size;
         at += sizeof(ElfW(Sym))) {
      ElfW(Sym) entry{};
      read(&entry, table.sh_offset + at);
      const size_t name = names.sh_offset + entry.st_name;
      if (name < file.size() && strcmp(file.c_str() + name, symbol) == 0) {
        return library.bias + entry.st_value;
      }
    }
  }
  return 0;
}

// Without a secure seed, s0 = t ^ A ^ 0xFEDCBA98 and s1 = t ^ F ^ 0x01234567:
// t the clock sign-extended, A the address of the stack word that holds the
// destination pointer while the clock is read, F the address of
// FillSeedBytes. GetGeneratorState seeds so; a sort does when
// Fill16BytesSecure fills nothing, and then draws three numbers.
TEST(SortInterposeTest, TheClockFallbackMixesTheClockAndTwoAddresses) {
  const uintptr_t fill_seed_bytes =
      LibraryFunctionAddress("_ZN3vek8internal13FillSeedBytesEPv");
  ASSERT_NE(fill_seed_bytes, 0u) << "no symbol table in libvek_contrib";
  for (const bool through_sort : {false, true}) {
    for (const clock_t t : {clock_t{0}, clock_t{12345}, clock_t{-1}}) {
      SCOPED_TRACE(::testing::Message()
                   << (through_sort ? "sort" : "getter") << ", clock " << t);
      std::thread([&] {
        clock_value = t;
        fill_succeeds = false;
        const int calls_before = fill_calls;
        if (through_sort) {
          std::vector<uint32_t> keys(65, 1);
          Bolta(keys.data(), keys.size(), SortAscending());
          EXPECT_EQ(fill_calls, calls_before + 1);
        }
        const uint64_t* state = GetGeneratorState();
        if (!through_sort) {
          EXPECT_EQ(fill_calls, calls_before);
        }
        fill_succeeds = true;
        const uint64_t t64 = static_cast<uint64_t>(static_cast<int64_t>(t));
        // Every stack word that held the destination pointer is a candidate
        // for A; one of them must give the state.
        int matches = 0;
        for (size_t i = 0; i < kStackWords; ++i) {
          if (stack_words[i] != reinterpret_cast<uintptr_t>(state)) continue;
          const uint64_t a = stack_words_at + i * sizeof(uintptr_t);
          internal::GeneratorState expected{
              t64 ^ a ^ 0xFEDCBA98u, t64 ^ fill_seed_bytes ^ 0x01234567u, 1};
          if (through_sort) {
            for (int draw = 0; draw < 3; ++draw) internal::NextRandom(expected);
          }
          matches += state[0] == expected.s0 && state[1] == expected.s1 &&
                     state[2] == expected.counter;
        }
        EXPECT_EQ(matches, 1) << std::hex << "s0 " << state[0] << ", s1 "
                              << state[1] << ", F " << fill_seed_bytes;
      }).join();
    }
  }
}

TEST(SortInterposeTest, SorterReachesTheInterposedBolta) {
  int32_t keys[3] = {3, 1, 2};
  Sorter()(keys, 3, SortDescending());
  EXPECT_EQ(interposed_keys, keys);
  EXPECT_EQ(interposed_num, 3u);
  EXPECT_EQ(keys[0], 3);  // the library's overload did not run
  Sorter()(keys, 3, SortAscending());
  EXPECT_EQ(keys[0], 1);

  double wide[3] = {3, 1, 2};
  Sorter()(wide, 3, SortAscending());
  EXPECT_EQ(interposed_double_keys, wide);
  EXPECT_EQ(wide[0], 3);
  Sorter()(wide, 3, SortDescending());
  EXPECT_EQ(wide[2], 1);

  K64V64 entries[2] = {{1, 1}, {2, 2}};
  Sorter()(entries, 2, SortDescending());
  EXPECT_EQ(interposed_entries, entries);
  EXPECT_EQ(entries[0].key, 1u);
  Sorter()(entries, 2, SortAscending());
  EXPECT_EQ(entries[0].key, 1u);
}

}  // namespace
}  // namespace vek
