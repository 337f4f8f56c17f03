// SysUtils.cpp: message formatting and the file errors' messages.
#include "SysUtils.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // Measuring uses up a va_list, so it gets a copy and args stays fresh for the second pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  // A formatting error (negative n) gives an empty string.
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The extra byte is the string's own terminator, rewritten as null.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

// Joined, not formatted, so a '%' in the name stays literal.
EFCreateError::EFCreateError(const std::string& fileName)
    : EStreamError("Cannot create file " + fileName) {}

EFOpenError::EFOpenError(const std::string& fileName)
    : EStreamError("Cannot open file " + fileName) {}

}  // namespace platform
