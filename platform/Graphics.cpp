// Graphics.cpp: class references, TGraphic's own operations and the picture-format registry.
#include "Graphics.h"

#include <algorithm>
#include <strings.h>

namespace platform {

// Climbs the parent links comparing addresses, which works because each class reference is one
// static object inside its StaticClass. The walk starts at this class itself, and a null Other
// answers false.
bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo* Other) const {
  for (const TGraphicClassInfo* c = this; c != nullptr; c = c->parent_)
    if (c == Other) return true;
  return false;
}

std::unique_ptr<TGraphic> TGraphicClassInfo::Create() const {
  if (factory_ == nullptr) return nullptr;
  return std::unique_ptr<TGraphic>(factory_());
}

// The root of every parent chain: its null parent ends the InheritsFrom walk, and its null factory
// makes Create answer nullptr.
TGraphicClass TGraphic::StaticClass() {
  static const TGraphicClassInfo info("TGraphic", nullptr, nullptr);
  return &info;
}

// The flag is set before the handler runs, so OnChange already sees Modified() true. The handler
// is given this picture, whatever sender was passed in.
void TGraphic::Changed(TPersistent*) {
  modified_ = true;
  if (OnChange) OnChange(this);
}

bool TGraphic::Equals(TGraphic* Graphic) {
  if (Graphic == nullptr) return false;
  if (Graphic == this) return true;
  if (Graphic->ClassType() != ClassType()) return false;
  // Two empty pictures of one class are equal, an empty and a filled one are not; neither case
  // writes a stream.
  if (GetEmpty() || Graphic->GetEmpty()) return GetEmpty() && Graphic->GetEmpty();
  TMemoryStream a;
  TMemoryStream b;
  WriteData(a);
  Graphic->WriteData(b);
  return a.Bytes() == b.Bytes();
}

void TGraphic::SetTransparent(bool Value) {
  // Setting the value it already has neither marks the picture modified nor calls OnChange.
  if (Value == transparent_) return;
  transparent_ = Value;
  Changed(this);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead);
  ReadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream stream(FileName, fmCreate);
  WriteToStream(stream);
}

// ---- TPicture ----

namespace {

// A function-local static is built on first call, so classes may register from static initialisers
// in any order.
std::vector<TPicture::FileFormat>& FileFormatList() {
  static std::vector<TPicture::FileFormat> list;
  return list;
}

std::vector<TPicture::ClipboardFormat>& ClipboardFormatList() {
  static std::vector<TPicture::ClipboardFormat> list;
  return list;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicClass GraphicClass) {
  FileFormatList().push_back(FileFormat{Extension, Description, GraphicClass});
}

void TPicture::RegisterClipboardFormat(uint16_t Format, TGraphicClass GraphicClass) {
  ClipboardFormatList().push_back(ClipboardFormat{Format, GraphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass GraphicClass) {
  // Entries with a null class are kept. remove_if preserves the order of the rest, on which the
  // first-match lookups depend.
  auto derived = [GraphicClass](TGraphicClass c) {
    return c != nullptr && c->InheritsFrom(GraphicClass);
  };
  auto& files = FileFormatList();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const FileFormat& f) { return derived(f.GraphicClass); }),
              files.end());
  auto& clips = ClipboardFormatList();
  clips.erase(std::remove_if(clips.begin(), clips.end(),
                             [&](const ClipboardFormat& f) { return derived(f.GraphicClass); }),
              clips.end());
}

// Answers a copy, so later registrations do not show in it.
std::vector<TPicture::FileFormat> TPicture::FileFormats() { return FileFormatList(); }

std::vector<TPicture::ClipboardFormat> TPicture::ClipboardFormats() {
  return ClipboardFormatList();
}

TGraphicClass TPicture::FileFormatClass(const std::string& Extension) {
  // The earliest entry wins: registering "ico" again does not replace the first class. "ICO"
  // matches "ico", but ".ico" does not.
  for (const FileFormat& f : FileFormatList())
    if (strcasecmp(f.Extension.c_str(), Extension.c_str()) == 0) return f.GraphicClass;
  return nullptr;
}

TGraphicClass TPicture::ClipboardFormatClass(uint16_t Format) {
  for (const ClipboardFormat& f : ClipboardFormatList())
    if (f.Format == Format) return f.GraphicClass;
  return nullptr;
}

}  // namespace platform
