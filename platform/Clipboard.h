// Clipboard.h: the class library's clipboard object over the Qt clipboard. CF_BITMAP is the
// clipboard's image, handed out as a device-dependent bitmap; there is never a CF_PALETTE.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "GdiTypes.h"

namespace platform {

class TClipboard : public TPersistent {
 public:
  TClipboard() = default;
  ~TClipboard() override;
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;
  const char* ClassName() const override { return "TClipboard"; }

  // Opens nest; the handles GetAsHandle gave stay valid until the outermost Close. Open raises
  // Exception "Cannot open clipboard" without a GUI application.
  void Open();
  void Close();
  void Clear();
  bool HasFormat(uint16_t Format) const;
  // CF_BITMAP: the clipboard's image as a bitmap that the clipboard owns (nullptr when there is
  // none); every other format, CF_PALETTE included, nullptr.
  HGDIOBJ GetAsHandle(uint16_t Format);
  // CF_BITMAP: puts the bitmap's pixels on the clipboard; the clipboard owns Data afterwards.
  // Other formats raise EInvalidGraphic "Unknown clipboard format, %d" (Data is freed).
  void SetAsHandle(uint16_t Format, HGDIOBJ Data);

  // Puts a picture on the clipboard through its WriteToClipboard.
  void CopyFrom(TPersistent* Source) override;
  // Reads the clipboard's bitmap into a picture through its ReadFromClipboard.
  void CopyTo(TPersistent* Dest) override;

 private:
  void ForgetHandles();
  int openCount_ = 0;
  HBITMAP bitmap_ = nullptr;  // what GetAsHandle gave out
};

// The application's clipboard object.
TClipboard* Clipboard();

}  // namespace platform
