// The 1920 x 1080 "screenshot-like desktop" pictures the codec benchmarks measure. A codec's
// figures (file sizes, speeds) depend on every pixel, so each benchmark keeps its own picture:
// the fillers are parameterised only where the programs' pictures really differ.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "DeRaVori.h"

namespace bench {

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A gradient wallpaper with a 3 x 2 grid of flat windows with title bars, rows of text-like
// glyphs and a noisy photo thumbnail in each, so that a coder meets long runs, short runs and
// literal stretches. wordGaps leaves out every fifth glyph cell, as gaps between words do.
// G becomes a true-colour 1920 x 1080 picture at 96 dpi.
inline void FillGradientDesktop(TDibGraphic& g, bool wordGaps) {
  constexpr int kW = kDesktopWidth, kH = kDesktopHeight;
  g.NewImage(kW, kH, ifRgb24, nullptr, 96, 96);
  uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = g.ScanLine(y);
    for (int x = 0; x < kW; ++x) {
      uint8_t r = Clamp(20 + y * 60 / kH), gr = Clamp(60 + x * 40 / kW), b = 140;
      const int wx = x % 640, wy = y % 540;
      if (wx > 40 && wx < 600 && wy > 30 && wy < 500) {
        if (wy < 56) {
          r = 0, gr = 84, b = 166;  // title bar
        } else {
          r = gr = b = 240;
          // Text: short runs of dark pixels in 16-pixel lines.
          const int line = (wy - 56) % 16;
          const bool glyphCell = !wordGaps || ((x / 7) * 31 + (wy / 16) * 17) % 5 != 0;
          if (line > 3 && line < 13 && glyphCell && ((x * 13 + wy * 7) % 11) < 5)
            r = gr = b = 30;
        }
        if (wx > 420 && wx < 580 && wy > 300 && wy < 420) {  // a thumbnail
          const uint32_t n = next();
          r = Clamp(120 + wx / 4 + static_cast<int>(n >> 28));
          gr = Clamp(90 + wy / 5 + static_cast<int>((n >> 24) & 15));
          b = Clamp(60 + static_cast<int>((n >> 20) & 31));
        }
      }
      row[3 * x] = b;
      row[3 * x + 1] = gr;
      row[3 * x + 2] = r;
    }
  }
}

// In which order the photo area's pixel draws its three random numbers (red, green, blue). The
// programs that first drew this picture differed here, and their files' sizes with it.
enum class NoiseOrder { RedFirst, BlueFirst };

// A flat desktop with three overlapping windows (gradient title bars, flat client areas, lines of
// small dark glyphs at random) and one noisy photo-like area, drawn through
// Put(x, y, red, green, blue) into any 1920 x 1080 target; top row is y = 0.
template <typename Put>
void PaintWindowsDesktop(Put&& put, uint32_t seed, NoiseOrder order) {
  constexpr int kW = kDesktopWidth, kH = kDesktopHeight;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) put(x, y, 0x20, 0x60, 0x80);
  std::mt19937 rng(seed);
  struct Box {
    int x, y, w, h;
  };
  for (const Box& w : {Box{60, 40, 900, 640}, Box{700, 300, 1100, 700}, Box{200, 720, 600, 330}}) {
    for (int y = w.y; y < std::min(w.y + w.h, kH); ++y)
      for (int x = w.x; x < std::min(w.x + w.w, kW); ++x) {
        if (y < w.y + 28)
          put(x, y, 0x10, 0x40, static_cast<uint8_t>(0xC0 - (x - w.x) * 0x80 / w.w));
        else
          put(x, y, 0xF0, 0xF0, 0xF0);
      }
    // Lines of text: short runs of dark pixels with gaps.
    for (int line = w.y + 40; line + 12 < std::min(w.y + w.h, kH); line += 18)
      for (int y = line; y < line + 12; ++y)
        for (int x = w.x + 10; x < std::min(w.x + w.w - 10, kW); ++x)
          if (rng() % 7 < 2) put(x, y, 0x20, 0x20, 0x20);
  }
  for (int y = 760; y < 1040; ++y)
    for (int x = 1300; x < 1880; ++x) {
      uint8_t r, g, b;
      if (order == NoiseOrder::RedFirst) {
        r = static_cast<uint8_t>(y + (rng() & 15));
        g = static_cast<uint8_t>(x + (rng() & 15));
        b = static_cast<uint8_t>(rng());
      } else {
        b = static_cast<uint8_t>(rng());
        g = static_cast<uint8_t>(x + (rng() & 15));
        r = static_cast<uint8_t>(y + (rng() & 15));
      }
      put(x, y, r, g, b);
    }
}

// The windows desktop into a true-colour 1920 x 1080 picture at 96 dpi.
inline void PaintWindowsDesktop(TDibGraphic& g, uint32_t seed, NoiseOrder order) {
  g.NewImage(kDesktopWidth, kDesktopHeight, ifRgb24, nullptr, 96, 96);
  PaintWindowsDesktop(
      [&g](int x, int y, uint8_t r, uint8_t gr, uint8_t b) {
        uint8_t* p = g.ScanLine(y) + 3 * x;
        p[0] = b, p[1] = gr, p[2] = r;
      },
      seed, order);
}

}  // namespace bench
