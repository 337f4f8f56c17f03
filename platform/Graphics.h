// Graphics.h: the class library's abstract picture class TGraphic, class references for
// picture classes (made through a virtual constructor), and the picture-format registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "GdiTypes.h"

namespace platform {

class TCanvas;
class TGraphic;

// A class reference: what a picture class is at run time. Create is the virtual constructor
// (slot 3): it makes a new, empty object of exactly this class with its own defaults.
class TGraphicClassInfo {
 public:
  using Factory = TGraphic* (*)();
  TGraphicClassInfo(const char* name, const TGraphicClassInfo* parent, Factory factory)
      : name_(name), parent_(parent), factory_(factory) {}
  TGraphicClassInfo(const TGraphicClassInfo&) = delete;
  TGraphicClassInfo& operator=(const TGraphicClassInfo&) = delete;

  const char* ClassName() const { return name_; }
  const TGraphicClassInfo* ClassParent() const { return parent_; }
  // True for this class and every class derived from Other.
  bool InheritsFrom(const TGraphicClassInfo* Other) const;
  // Answers nullptr for an abstract class.
  std::unique_ptr<TGraphic> Create() const;

 private:
  const char* name_;
  const TGraphicClassInfo* parent_;
  Factory factory_;
};
using TGraphicClass = const TGraphicClassInfo*;

// Every picture class opens its body with ZQ_GRAPHIC_CLASS(Class) and defines its class
// reference with ZQ_GRAPHIC_CLASS_IMPL(Class, Parent) in its .cpp (an abstract class uses
// ZQ_ABSTRACT_GRAPHIC_CLASS_IMPL). Class::StaticClass() is then the class reference.
#define ZQ_GRAPHIC_CLASS(Class)                                                  \
 public:                                                                         \
  static ::platform::TGraphicClass StaticClass();                                \
  ::platform::TGraphicClass ClassType() const override { return StaticClass(); } \
  const char* ClassName() const override { return #Class; }

#define ZQ_GRAPHIC_CLASS_IMPL(Class, Parent)                                        \
  ::platform::TGraphicClass Class::StaticClass() {                                  \
    static const ::platform::TGraphicClassInfo info(                                \
        #Class, Parent::StaticClass(), []() -> ::platform::TGraphic* { return new Class(); }); \
    return &info;                                                                   \
  }

#define ZQ_ABSTRACT_GRAPHIC_CLASS_IMPL(Class, Parent)                                      \
  ::platform::TGraphicClass Class::StaticClass() {                                         \
    static const ::platform::TGraphicClassInfo info(#Class, Parent::StaticClass(), nullptr); \
    return &info;                                                                          \
  }

// The abstract picture class. Its 24 virtual operations, in slot order: CopyTo (0),
// DefineProperties (1), CopyFrom (2) from TPersistent, the virtual constructor (3, through the
// class reference), then the 20 below.
class TGraphic : public TPersistent {
 public:
  static TGraphicClass StaticClass();
  virtual TGraphicClass ClassType() const { return StaticClass(); }
  const char* ClassName() const override { return "TGraphic"; }
  ~TGraphic() override = default;

  // 4: marks the picture modified and calls OnChange.
  virtual void Changed(TPersistent* Sender);
  // 5: draws the picture into a rectangle of a canvas.
  virtual void DrawOnCanvas(TCanvas& Canvas, const TRect& Rect) = 0;
  // 6: the same class and the same bytes when both are written to a stream.
  virtual bool Equals(TGraphic* Graphic);
  // 7
  virtual bool GetEmpty() const = 0;
  // 8
  virtual int32_t GetHeight() const = 0;
  // 9: none by default.
  virtual HPALETTE GetPalette() { return nullptr; }
  // 10
  virtual bool GetTransparent() const { return transparent_; }
  // 11
  virtual int32_t GetWidth() const = 0;
  // 12: reads the picture through slot 20.
  virtual void ReadData(TStream& Stream) { ReadFromStream(Stream); }
  // 13
  virtual void SetHeight(int32_t Value) = 0;
  // 14: does nothing by default.
  virtual void SetPalette(HPALETTE) {}
  // 15
  virtual void SetTransparent(bool Value);
  // 16
  virtual void SetWidth(int32_t Value) = 0;
  // 17: writes the picture through slot 21.
  virtual void WriteData(TStream& Stream) { WriteToStream(Stream); }
  // 18: opens the file as a stream and reads it through slot 20 (EFOpenError when it cannot).
  virtual void LoadFromFile(const std::string& FileName);
  // 19: creates the file as a stream and writes it through slot 21 (EFCreateError).
  virtual void SaveToFile(const std::string& FileName);
  // 20
  virtual void ReadFromStream(TStream& Stream) = 0;
  // 21
  virtual void WriteToStream(TStream& Stream) = 0;
  // 22: Data is the clipboard's handle for Format (a bitmap handle for CF_BITMAP).
  virtual void ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) = 0;
  // 23
  virtual void WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) = 0;

  // Convenience over the slots.
  int32_t Width() const { return GetWidth(); }
  int32_t Height() const { return GetHeight(); }
  bool Empty() const { return GetEmpty(); }
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }

  // The change handler, called by Changed with the picture.
  std::function<void(TPersistent* Sender)> OnChange;

 protected:
  TGraphic() = default;

 private:
  bool modified_ = false;
  bool transparent_ = false;
};

// The class library's picture-format registry: which class reads a file extension or a
// clipboard format. Entries are kept in registration order.
class TPicture {
 public:
  struct FileFormat {
    std::string Extension;  // as given, without the dot
    std::string Description;
    TGraphicClass GraphicClass;
  };
  struct ClipboardFormat {
    uint16_t Format;
    TGraphicClass GraphicClass;
  };

  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 TGraphicClass GraphicClass);
  static void RegisterClipboardFormat(uint16_t Format, TGraphicClass GraphicClass);
  // Removes every file-format and clipboard-format entry whose class is GraphicClass or derives
  // from it.
  static void UnregisterGraphicClass(TGraphicClass GraphicClass);

  static std::vector<FileFormat> FileFormats();
  static std::vector<ClipboardFormat> ClipboardFormats();
  // The first class registered for the extension (letter case ignored), or nullptr.
  static TGraphicClass FileFormatClass(const std::string& Extension);
  static TGraphicClass ClipboardFormatClass(uint16_t Format);
};

}  // namespace platform
