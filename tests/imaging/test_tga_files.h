// test_tga_files.h: small TGA files made in the tests (header, colour map, uncompressed or
// run-length pixels), a decoder over the codec library's three reading steps, and a stream
// that refuses writes past a limit.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Classes.h"
#include "SysUtils.h"
#include "bmc/bmc.h"

namespace tgatest {

using Bytes = std::vector<uint8_t>;

struct TgaHeaderSpec {
  uint8_t id_length = 0;
  uint8_t colormap_type = 0;
  uint8_t image_type = 2;
  uint16_t first_entry = 0;
  uint16_t map_length = 0;
  uint8_t entry_size = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
};

inline void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline Bytes HeaderBytes(const TgaHeaderSpec& h) {
  Bytes out;
  out.push_back(h.id_length);
  out.push_back(h.colormap_type);
  out.push_back(h.image_type);
  Put16(out, h.first_entry);
  Put16(out, h.map_length);
  out.push_back(h.entry_size);
  Put16(out, 0);  // x origin
  Put16(out, 0);  // y origin
  Put16(out, h.width);
  Put16(out, h.height);
  out.push_back(h.depth);
  out.push_back(h.descriptor);
  return out;
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Run-length packets over a flat stream of pixels of `bytes` bytes each: runs of two or more
// equal pixels become run packets, everything else raw packets, up to 128 pixels each, with
// no regard to row ends (as the converter writes them).
inline Bytes EncodeRunLength(const Bytes& pixels, int bytes) {
  Bytes out;
  const size_t count = pixels.size() / bytes;
  auto same = [&](size_t a, size_t b) {
    return std::memcmp(&pixels[a * bytes], &pixels[b * bytes], bytes) == 0;
  };
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + 1) * bytes);
      i += run;
      continue;
    }
    size_t n = 1;
    while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + n) * bytes);
    i += n;
  }
  return out;
}

// What the three reading steps of the library give for a file, as the adapter calls them.
struct Decoded {
  BmcStatus status = BMC_OK;
  BmcInfo info{};
  std::array<BmcRgb, 256> palette{};
  Bytes pixels;  // height rows of bmc_row_bytes, bottom row first
  int64_t stride = 0;
};

inline Decoded DecodeTga(const Bytes& file) {
  Decoded d;
  platform::TMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  BmcHandle handle = static_cast<platform::TStream*>(&stream);
  int type = -1;
  d.status = bmc_guess_filetype("File.tga", &type);
  if (d.status) return d;
  std::memset(&d.info, 0, sizeof d.info);
  d.status = bmc_read_header("File.tga", handle, type, &d.info, "");
  if (d.status) return d;
  if (d.info.bits_per_pixel != 24) {
    d.status = bmc_read_colormap(handle, type, &d.info, d.palette.data());
    if (d.status) return d;
  }
  d.stride = bmc_row_bytes(d.info.width, d.info.bits_per_pixel);
  d.pixels.assign(static_cast<size_t>(d.stride * d.info.height), 0);
  d.status = bmc_read_data(handle, type, &d.info, d.pixels.data());
  return d;
}

// A memory stream that takes at most `limit` bytes in all and then refuses, as a full disk does.
class LimitedStream : public platform::TMemoryStream {
 public:
  explicit LimitedStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Position() + Count > limit_) throw platform::EWriteError();
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t limit_;
};

}  // namespace tgatest
