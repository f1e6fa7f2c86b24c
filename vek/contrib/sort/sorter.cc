// File: the Sorter class. Its call operators forward to the Bolta overloads
// through their exported symbols, so an interposed overload is the one that
// runs; nothing here is inlined into a library-internal alias.

#include <stddef.h>

#include "vek/contrib/sort/bolta.h"
#include "vek/targets.h"

namespace vek {

// storage_ starts null and none of the members below reads or assigns it, so a Sorter carries
// nothing from one call to the next.
Sorter::Sorter() : storage_(nullptr) {}

// Empty because the constructor acquires nothing; repeated calls leave the object unchanged.
void Sorter::Delete() {}

// Neither pointer is dereferenced, so both buffers keep their contents whatever the size.
void Sorter::Fill24Bytes(const void*, size_t, void*) {}

// The qualification matters: a bare HaveFloat64() would find this member first and recurse without
// end.
bool Sorter::HaveFloat64() { return ::vek::HaveFloat64(); }

// The key pointer type and the tag type together select the Bolta overload at compile time; keys
// and num pass through unchecked.
void Sorter::operator()(uint16_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
// Direction lives only in the tag's type, so the body matches the ascending one and the signature
// alone makes the difference.
void Sorter::operator()(uint16_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
// Signedness needs its own overload: the bits 0xFFFF are 65535 as uint16_t but -1 as int16_t,
// which belong at opposite ends of the order.
void Sorter::operator()(int16_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(int16_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint32_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint32_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(int32_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(int32_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint64_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint64_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(int64_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(int64_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(float* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(float* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
// Forwards without consulting HaveFloat64().
void Sorter::operator()(double* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(double* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(float16_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(float16_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint128_t* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(uint128_t* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
// Pairs travel as one array of structs, with no separate value pointer.
void Sorter::operator()(K64V64* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(K64V64* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(K32V32* keys, size_t num, SortAscending tag) const {
  Bolta(keys, num, tag);
}
void Sorter::operator()(K32V32* keys, size_t num, SortDescending tag) const {
  Bolta(keys, num, tag);
}

}  // namespace vek
