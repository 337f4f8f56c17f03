// Small helpers that the picture tests share: the message of the exception a call raises, and a
// picture's file in memory, written or read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeRaVori.h"

namespace testpics {

using Bytes = std::vector<uint8_t>;

// The message of the platform exception that Fn raises, or "(no exception)" when it returns.
template <class Fn>
std::string MessageOf(Fn&& fn) {
  try {
    fn();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// The bytes the picture's WriteToStream produces.
template <class Graphic>
Bytes Written(Graphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

// Reads File into G as a load through the class's stream slot does (ReadFromStream: the image
// the class is set to load, or all of them as frames).
template <class Graphic>
void ReadBytes(Graphic& g, const Bytes& file) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  g.ReadFromStream(s);
}

// Loads image N (from 1) of File into G, and that image alone.
template <class Graphic>
void LoadBytes(Graphic& g, const Bytes& file, int32_t n = 1) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  g.SingleLoadFromStream(s, n);
}

// A picture of W x H in format F whose pixels all differ from their neighbours where the format
// allows it (true colour from the position, paletted formats cycling through the palette).
inline void Fill(TDibGraphic& g, int32_t w, int32_t h, TImageFormat f) {
  g.NewImage(w, h, f, nullptr, 0, 0);
  const int colours = f == ifRgb24 ? 0 : static_cast<int>(g.Header.biClrUsed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (f == ifRgb24)
        g.SetPixels(x, y, MakeRgb(static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 53),
                                  static_cast<uint8_t>(x * 11 + y * 7 + 1)));
      else
        g.SetPaletteIndex(x, y, static_cast<uint32_t>((x * 3 + y * 5 + 1) % colours));
    }
}

}  // namespace testpics
