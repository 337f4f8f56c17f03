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

}  // namespace testpics
