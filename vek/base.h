// File: the few macros every vek source uses: the export marker, the
// failed-check macro and the declaration of Abort, which ends the process.

#ifndef VEK_BASE_H_
#define VEK_BASE_H_

// Marks a declaration as part of the shared libraries' interface. Everything
// else is compiled with hidden visibility and stays inside its library.
#define VEK_API __attribute__((visibility("default")))

#define VEK_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))

namespace vek {

// Abort
//
// Formats `format` with its arguments (at most 799 characters are kept),
// writes "Abort at <file>:<line>: <message>" and a newline to standard
// error, flushes it and ends the process with abort().
//
// Returns: never.
[[noreturn]] VEK_API void Abort(const char* file, int line, const char* format,
                                ...) VEK_PRINTF(3, 4);

}  // namespace vek

// VEK_ASSERT(condition)
//
// Ends the process through Abort when `condition` is false; the message is
// "Assert " followed by the condition as written in the source.
#define VEK_ASSERT(condition)                                    \
  do {                                                           \
    if (!(condition)) {                                          \
      ::vek::Abort(__FILE__, __LINE__, "Assert %s", #condition); \
    }                                                            \
  } while (0)

#endif  // VEK_BASE_H_
