// LittleEndian.h: appending 16- and 32-bit values to a byte vector, least significant byte
// first, as the Windows file formats store them.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

inline void AppendLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& v, uint32_t x) {
  AppendLe16(v, x & 0xFFFF);
  AppendLe16(v, x >> 16);
}

}  // namespace platform
