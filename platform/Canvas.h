// Canvas.h: the class library's drawing surface, bound to a device context.
#pragma once

#include "GdiTypes.h"

namespace platform {

class TCanvas {
 public:
  TCanvas() = default;
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Handle() const { return handle_; }
  void SetHandle(HDC DC) { handle_ = DC; }

 private:
  HDC handle_ = nullptr;
};

}  // namespace platform
