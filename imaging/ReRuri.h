// ReRuri.h: the date and time texts of the TIFF DateTime tag, and the TIFF class's refusal of LZW.
#pragma once

#include <ctime>
#include <string>

// Date and time as text by a pattern: "yyyy" the four-digit year, "mm" the month, "dd" the day,
// "hh" the hour (0 to 23), "nn" the minute, "ss" the second, each two digits with a leading
// zero; every other character stands for itself. The text never depends on the locale, and
// neither routine reads or changes any process-wide setting.
std::string FormatDateWith(const std::string& Pattern, const std::tm& Date);
std::string FormatTimeWith(const std::string& Pattern, const std::tm& Time);

// Raises EZodozuduError "LZW compression not supported".
[[noreturn]] void RaiseLzwNotSupported();
