// File: lane names and lane text.

#include "vek/print.h"

#include <stdio.h>
#include <string.h>

namespace vek {
namespace detail {
namespace {

// Lanes may sit at any address, so they are copied out, never dereferenced.
template <typename T>
T Load(const void* lane) {
  T value;
  memcpy(&value, lane, sizeof(value));
  return value;
}

// Exponent 31 is rebiased like any other: infinities and NaNs print finite.
float Float16ToFloat(uint16_t bits) {
  const uint32_t sign = bits >> 15;
  const uint32_t exponent = (bits >> 10) & 0x1F;
  const uint32_t mantissa = bits & 0x3FF;
  // Zero and subnormals have no implicit leading 1, so the value is mantissa * 2^-10 * 2^-14;
  // 0x0001 gives 2^-24. Negating the float also keeps the sign of zero, so 0x8000 yields -0.
  if (exponent == 0) {
    const float value =
        static_cast<float>(mantissa) * 0.0009765625f * 0.00006103515625f;
    return sign ? -value : value;
  }
  // The exponent moves from bias 15 to bias 127, hence 112, and the 10 mantissa bits move to the
  // top of 23. For 0x3C00, 15 becomes 127, which is 1.0; for 0x7C00, 31 becomes 143, which is
  // 65536.
  const uint32_t binary32 =
      (sign << 31) | ((exponent + 112) << 23) | (mantissa << 13);
  return Load<float>(&binary32);
}

}  // namespace

void TypeName(const TypeInfo& info, uint32_t num_lanes, char* name) {
  // is_float wins over is_signed, so a float lane is 'f' whichever way is_signed is set.
  const char prefix = info.is_float ? 'f' : (info.is_signed ? 'i' : 'u');
  const int bits = static_cast<int>(info.sizeof_t * 8);
  if (num_lanes == 1) {
    snprintf(name, 64, "%c%d", prefix, bits);
  } else {
    snprintf(name, 64, "%c%dx%d", prefix, bits, static_cast<int>(num_lanes));
  }
}

// The size picks the branch and the flags matter only inside it, so one-byte lanes print as hex
// whatever their flags say.
void ToString(const TypeInfo& info, const void* lane, char* text) {
  constexpr size_t kTextBytes = 100;
  if (info.sizeof_t == 1) {
    snprintf(text, kTextBytes, "0x%02X", Load<uint8_t>(lane));
  } else if (info.sizeof_t == 2) {
    const uint16_t bits = Load<uint16_t>(lane);
    // Tested before is_float, so this flag alone selects the format. 0x3FC0 becomes 0x3FC00000,
    // which is 1.5.
    if (info.is_bf16) {
      const uint32_t binary32 = static_cast<uint32_t>(bits) << 16;
      snprintf(text, kTextBytes, "%.3f",
               static_cast<double>(Load<float>(&binary32)));
    } else if (info.is_float) {
      snprintf(text, kTextBytes, "%.4f",
               static_cast<double>(Float16ToFloat(bits)));
    } else {
      snprintf(text, kTextBytes, "0x%04X", bits);
    }
  } else if (info.sizeof_t == 4) {
    if (info.is_float) {
      snprintf(text, kTextBytes, "%.9f",
               static_cast<double>(Load<float>(lane)));
    } else if (info.is_signed) {
      snprintf(text, kTextBytes, "%d", Load<int32_t>(lane));
    } else {
      snprintf(text, kTextBytes, "%u", Load<uint32_t>(lane));
    }
  } else {
    VEK_ASSERT(info.sizeof_t == 8);
    if (info.is_float) {
      snprintf(text, kTextBytes, "%.18f", Load<double>(lane));
    } else {
      const uint64_t bits = Load<uint64_t>(lane);
      // Both halves are padded to eight digits; unpadded, halves 1 and 2 would run together as
      // 0x12.
      snprintf(text, kTextBytes, "0x%08x%08x",
               static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits));
    }
  }
}

void PrintArray(const TypeInfo& info, const char* caption, const void* lanes,
                uint32_t num_lanes, uint32_t focus_lane, uint32_t lane_limit) {
  char name[100];
  char text[100];
  TypeName(info, num_lanes, name);
  // Show two lanes of context before the focus; a focus that reads as
  // negative starts at the first lane.
  const uint32_t begin =
      static_cast<int32_t>(focus_lane) <= 2 ? 0 : focus_lane - 2;
  fprintf(stderr, "%s %s [%d+ ->]:\n  ", name, caption,
          static_cast<int>(begin));
  // With 8 lanes, focus 5 and limit 4 give lanes 3 to 6; focus 9 and limit 100 start at 7, and the
  // end is cut from 107 to 8.
  const uint32_t window_end = begin + lane_limit;
  const uint32_t end = window_end < num_lanes ? window_end : num_lanes;
  if (begin < end) {
    const char* bytes = static_cast<const char*>(lanes);
    for (uint32_t i = begin; i < end; ++i) {
      // Widening the index first keeps the byte offset out of 32-bit arithmetic. `text` is reused,
      // so each lane is printed before the next is formatted.
      ToString(info, bytes + static_cast<size_t>(i) * info.sizeof_t, text);
      fprintf(stderr, "%s,", text);
    }
    fprintf(stderr, "\n");
  } else {
    fprintf(stderr, "(out of bounds)\n");
  }
}

}  // namespace detail
}  // namespace vek
