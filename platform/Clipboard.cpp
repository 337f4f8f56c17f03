// Clipboard.cpp: TClipboard over QClipboard.
#include "Clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include "Gdi.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace platform {

namespace {

// Gives nullptr when there is no application object or only a console one. Code that dereferences
// the result either tests it or calls Open first, which throws in that case.
QClipboard* QtClipboard() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return QGuiApplication::clipboard();
}

// What other programs put there comes in as a 1-bit or indexed image with its colours, or as
// true colour: grey, 64-bit and float formats are made 32-bit first.
QImage Describable(QImage image) {
  // The grey and alpha formats are singled out before the depth test, because at depth 8 or 16
  // they would pass it unconverted.
  switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8:
      return image.convertToFormat(QImage::Format_RGB32);
    default:
      break;
  }
  switch (image.depth()) {
    case 1: case 8: case 16: case 24: case 32:
      return image;
    default:
      return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
  }
}

}  // namespace

TClipboard::~TClipboard() { ForgetHandles(); }

void TClipboard::ForgetHandles() {
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

void TClipboard::Open() {
  if (QtClipboard() == nullptr) throw Exception("Cannot open clipboard");
  // Counted only after the check, so an Open that throws needs no Close.
  ++openCount_;
}

void TClipboard::Close() {
  // A surplus Close is ignored, which keeps the count from going below zero.
  if (openCount_ == 0) return;
  if (--openCount_ == 0) ForgetHandles();
}

void TClipboard::Clear() {
  Open();
  QtClipboard()->clear();
  Close();
}

bool TClipboard::HasFormat(uint16_t Format) const {
  QClipboard* c = QtClipboard();
  if (c == nullptr || Format != CF_BITMAP) return false;
  return !c->image().isNull();
}

HGDIOBJ TClipboard::GetAsHandle(uint16_t Format) {
  QClipboard* c = QtClipboard();
  if (c == nullptr || Format != CF_BITMAP) return nullptr;
  const QImage image = c->image();
  if (image.isNull()) return nullptr;
  // The old bitmap goes only once a new image is at hand, so each successful call ends the handle
  // given before it, even within one Open.
  ForgetHandles();
  bitmap_ = CreateBitmapFromImage(Describable(image));
  return bitmap_;
}

void TClipboard::SetAsHandle(uint16_t Format, HGDIOBJ Data) {
  if (Format != CF_BITMAP || Data == nullptr || Data->kind != GdiKind::Bitmap) {
    DeleteObject(Data);
    throw EInvalidGraphic(platform::Format("Unknown clipboard format, %d", Format));
  }
  const QImage image = BitmapImage(static_cast<GdiBitmap*>(Data));
  // Data is freed before Open can throw, so a failed Open does not leak it.
  DeleteObject(Data);
  Open();
  QtClipboard()->setImage(image);
  Close();
}

void TClipboard::CopyFrom(TPersistent* Source) {
  auto* graphic = dynamic_cast<TGraphic*>(Source);
  if (graphic == nullptr) {
    TPersistent::CopyFrom(Source);
    return;
  }
  uint16_t format = 0;
  HGDIOBJ data = nullptr;
  HPALETTE palette = nullptr;
  Open();
  try {
    // Runs before the clear below: a picture that throws here leaves the clipboard's contents as
    // they were.
    graphic->WriteToClipboard(format, data, palette);
    DeleteObject(palette);  // there is no CF_PALETTE here
    QtClipboard()->clear();
    SetAsHandle(format, data);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::CopyTo(TPersistent* Dest) {
  auto* graphic = dynamic_cast<TGraphic*>(Dest);
  if (graphic == nullptr) {
    TPersistent::CopyTo(Dest);
    return;
  }
  Open();
  try {
    // Without an image the handle passed is nullptr. A real one still belongs to this object, and
    // the Close below frees it if outermost.
    graphic->ReadFromClipboard(CF_BITMAP, GetAsHandle(CF_BITMAP), nullptr);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

TClipboard* Clipboard() {
  // Built on the first call and never deleted, so its destructor does not run at exit.
  static TClipboard* clipboard = new TClipboard();
  return clipboard;
}

}  // namespace platform
