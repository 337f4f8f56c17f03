// ReRuri.cpp: the date and time texts of the TIFF DateTime tag, and the refusal of LZW.
#include "ReRuri.h"

#include <cstdio>
#include <cstring>

#include "DeRaVori.h"

namespace {

void AppendNumber(std::string& out, long value, int digits) {
  char text[24];
  // Years before 1 or after 9999 keep every digit; the pattern only fixes the minimum width.
  std::snprintf(text, sizeof text, "%0*ld", digits, value);
  out += text;
}

// One formatter for both routines: each token takes its field from the same record.
std::string FormatWith(const std::string& pattern, const std::tm& t) {
  std::string out;
  out.reserve(pattern.size() + 4);
  const char* p = pattern.c_str();
  while (*p != '\0') {
    if (std::strncmp(p, "yyyy", 4) == 0) {
      AppendNumber(out, static_cast<long>(t.tm_year) + 1900, 4);
      p += 4;
    } else if (std::strncmp(p, "mm", 2) == 0) {
      AppendNumber(out, t.tm_mon + 1, 2);
      p += 2;
    } else if (std::strncmp(p, "dd", 2) == 0) {
      AppendNumber(out, t.tm_mday, 2);
      p += 2;
    } else if (std::strncmp(p, "hh", 2) == 0) {
      AppendNumber(out, t.tm_hour, 2);
      p += 2;
    } else if (std::strncmp(p, "nn", 2) == 0) {
      AppendNumber(out, t.tm_min, 2);
      p += 2;
    } else if (std::strncmp(p, "ss", 2) == 0) {
      AppendNumber(out, t.tm_sec, 2);
      p += 2;
    } else {
      out += *p++;
    }
  }
  return out;
}

}  // namespace

std::string FormatDateWith(const std::string& Pattern, const std::tm& Date) {
  return FormatWith(Pattern, Date);
}

std::string FormatTimeWith(const std::string& Pattern, const std::tm& Time) {
  return FormatWith(Pattern, Time);
}

void RaiseLzwNotSupported() { throw EZodozuduError("LZW compression not supported"); }
