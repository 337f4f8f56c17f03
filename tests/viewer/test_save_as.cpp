// Save As on the real main form: the dialog as it opens and what it remembers, the two questions,
// the ".qsh" copy, every registered format read back by a decoder that is not ours, and what a
// failed save leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <QImage>
#include <QListView>
#include <cmath>
#include <functional>
#include <set>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "QshFixture.h"
#include "SaveDialogAnswer.h"
#include "ViewerFixture.h"

using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
constexpr const char* kNeedExtension =
    "An extension must be specifed to indicate\r the file format.";

// A screenshot with smooth runs of colour, as desktops have (and JPEG keeps well).
uint16_t Shot(int x, int y) {
  const int r = x * 31 / (kW - 1), g = y * 63 / (kH - 1), b = ((x + y) / 4) % 32;
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// A decoded picture: 0x00RRGGBB, rows from the top.
struct Decoded {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
};

Decoded ByQt(const std::string& path) {
  QImage image(QFile::decodeName(path.c_str()));
  Decoded d{image.width(), image.height(), {}};
  image = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) d.rgb.push_back(image.pixel(x, y) & 0xFFFFFFu);
  return d;
}

Decoded ByStb(const std::string& path) {
  int w = 0, h = 0, n = 0;
  uint8_t* p = stbi_load(path.c_str(), &w, &h, &n, 3);
  Decoded d;
  if (p == nullptr) return d;
  d.w = w;
  d.h = h;
  for (int i = 0; i < w * h; ++i)
    d.rgb.push_back((uint32_t{p[3 * i]} << 16) | (uint32_t{p[3 * i + 1]} << 8) | p[3 * i + 2]);
  stbi_image_free(p);
  return d;
}

Decoded ByLibtiff(const std::string& path) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  Decoded d;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return d;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    d.w = static_cast<int>(w);
    d.h = static_cast<int>(h);
    for (uint32_t p : raster) d.rgb.push_back((TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p));
  }
  TIFFClose(tif);
  return d;
}

// PCX as the ZSoft description has it: 8 bits in one plane with the palette at the end, or in
// three planes (red, green, blue); runs decoded as one stream over all lines.
Decoded ByPcxDescription(const std::string& path) {
  const std::string f = ReadFile(path);
  Decoded d;
  if (f.size() < 128 || f[0] != 0x0A || f[2] != 1 || f[3] != 8) return d;
  const auto u8 = [&](size_t i) { return static_cast<uint8_t>(f[i]); };
  const auto le16 = [&](size_t i) { return u8(i) | (u8(i + 1) << 8); };
  const int w = le16(8) - le16(4) + 1, h = le16(10) - le16(6) + 1, planes = u8(65);
  const int line = le16(66);
  if (planes != 1 && planes != 3) return d;
  std::vector<uint8_t> data;
  const size_t need = static_cast<size_t>(line) * planes * h;
  for (size_t i = 128; i < f.size() && data.size() < need;) {
    const uint8_t c = u8(i++);
    if ((c & 0xC0) == 0xC0 && i < f.size()) data.insert(data.end(), c & 0x3F, u8(i++));
    else data.push_back(c);
  }
  if (data.size() < need) return d;
  d.w = w;
  d.h = h;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data.data() + static_cast<size_t>(y) * line * planes;
    for (int x = 0; x < w; ++x) {
      if (planes == 3) {
        d.rgb.push_back((uint32_t{row[x]} << 16) | (uint32_t{row[line + x]} << 8) | row[2 * line + x]);
      } else {
        const size_t pal = f.size() - 768 + 3 * row[x];
        d.rgb.push_back((uint32_t{u8(pal)} << 16) | (uint32_t{u8(pal + 1)} << 8) | u8(pal + 2));
      }
    }
  }
  return d;
}

// An enhanced metafile as its published record layout has it: the header record (type 1, " EMF"
// at offset 40), then records of type and size; the picture is the bitmap of the first
// SETDIBITSTODEVICE (0x50) or STRETCHDIBITS (0x51) record, handed to Qt's BMP reader.
Decoded ByEmfRecords(const std::string& path) {
  const std::string f = ReadFile(path);
  const auto le32 = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(f[i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(f[i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[i + 3])) << 24;
  };
  if (f.size() < 88 || le32(0) != 1 || f.compare(40, 4, " EMF") != 0) return {};
  for (size_t at = 0; at + 8 <= f.size();) {
    const uint32_t type = le32(at), size = le32(at + 4);
    if (size < 8 || size > f.size() - at) break;
    if ((type == 0x50 || type == 0x51) && size >= 64) {
      const uint32_t offBmi = le32(at + 48), cbBmi = le32(at + 52);
      const uint32_t offBits = le32(at + 56), cbBits = le32(at + 60);
      if (uint64_t{offBmi} + cbBmi > size || uint64_t{offBits} + cbBits > size) break;
      // A bitmap file is the file header, then the record's header and rows as they stand.
      QByteArray bmp("BM");
      // (size, the two reserved words as one zero, offset of the rows).
      const uint32_t fields[3] = {14 + cbBmi + cbBits, 0, 14 + cbBmi};
      for (uint32_t v : fields)
        for (int b = 0; b < 4; ++b) bmp.append(static_cast<char>(v >> (8 * b)));
      bmp.append(f.data() + at + offBmi, cbBmi).append(f.data() + at + offBits, cbBits);
      QImage image = QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32);
      Decoded d{image.width(), image.height(), {}};
      for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) d.rgb.push_back(image.pixel(x, y) & 0xFFFFFFu);
      return d;
    }
    if (type == 14) break;  // EOF
    at += size;
  }
  return {};
}

// Every extension the registry knows, with the class that writes it and a decoder of other
// hands. A newly registered format gets its row here.
struct FormatRow {
  const char* ext;
  const char* className;
  bool lossless;
  std::function<Decoded(const std::string&)> read;
};
const std::vector<FormatRow>& Formats() {
  static const std::vector<FormatRow> rows = {
      {"tga", "TTgaGraphic", true, ByStb},
      {"vst", "TTgaGraphic", true, ByStb},
      {"afi", "TTgaGraphic", true, ByStb},
      {"bmp", "TBitmapGraphic", true, ByQt},
      {"jpg", "TJpegGraphic", false, ByQt},
      {"jpeg", "TJpegGraphic", false, ByQt},
      {"pcx", "TPcxGraphic", true, ByPcxDescription},
      {"pcc", "TPcxGraphic", true, ByPcxDescription},
      {"png", "TPngGraphic", true, ByQt},
      {"tif", "TTiffGraphic", true, ByLibtiff},
      {"tiff", "TTiffGraphic", true, ByLibtiff},
      {"wmf", "TMetaFileGraphic", true, ByEmfRecords},
      {"emf", "TMetaFileGraphic", true, ByEmfRecords},
  };
  return rows;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class SaveAsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    StartWithConverter();
    if (IsSkipped() || HasFatalFailure()) return;
    ::mkdir((shots / "out").c_str(), 0755);
    out = shots / "out";
    qsh::Write565(shots / "shot.qsh", kW, kH, Shot);
    Open(shots.Path(), "shot.qsh");
    ASSERT_TRUE(Ui().Button2->isEnabled());
    messages.shown.clear();
  }

  // Clicks Save As and answers the dialog with Typed (empty: Cancel).
  void SaveAs(const std::string& typed) {
    answer.typed = typed;
    QTest::mouseClick(Ui().Button2, Qt::LeftButton);
  }
  const SaveDialogSeen& LastSeen() { return answer.seen.back(); }

  void ExpectNothingRemembered(const std::string& path, const std::string& type) {
    EXPECT_EQ(LastSavedPath, path);
    EXPECT_EQ(LastSavedType, type);
  }

  // The file's pixels, decoded by Row's reader, against the screenshot.
  void ExpectScreenshot(const FormatRow& row, const std::string& path) {
    const Decoded d = row.read(path);
    ASSERT_EQ(d.w, kW) << path;
    ASSERT_EQ(d.h, kH) << path;
    double levels = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const uint32_t want = qsh::ColourOf565(Shot(x, y)), got = d.rgb[y * kW + x];
        if (row.lossless) {
          ASSERT_EQ(got, want) << path << " at " << x << "," << y;
        }
        for (int shift : {0, 8, 16})
          levels += std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
      }
    }
    EXPECT_LE(levels / (kW * kH * 3), 4.0) << path << ": mean difference in levels";
  }

  SaveDialogAnswer answer;
  std::string out;
};

}  // namespace

TEST(SaveAsNames, TheFilterIndexComesFromTheExactRememberedType) {
  const std::pair<const char*, int> cases[] = {
      {"tga", 1}, {"qsh", 2}, {"bmp", 3}, {"jpg", 4},  {"pcx", 5},  {"png", 6}, {"tif", 7},
      {"wmf", 8}, {"BMP", 1}, {".tga", 1}, {"", 1},   {"jpeg", 1}, {"tiff", 1}, {"emf", 1},
  };
  for (const auto& [type, index] : cases) EXPECT_EQ(SaveFilterIndex(type), index) << type;
  EXPECT_TRUE(platform::HasExtension("/out/shot.png"));
  EXPECT_TRUE(platform::HasExtension("/out/shot."));
  EXPECT_FALSE(platform::HasExtension("/my.dir/shot"));
  EXPECT_FALSE(platform::HasExtension("shot"));
}

TEST_F(SaveAsTest, TheDialogOpensWhereAndAsTheLastSaveLeftIt) {
  SaveAs(out + "/shot.png");
  ASSERT_EQ(answer.seen.size(), 1u);
  // A first run: the program folder, "VRXScreenShot", ".tga" and the first filter.
  const SaveDialogSeen& first = LastSeen();
  EXPECT_EQ(first.folder + "/", AppPath);
  EXPECT_EQ(first.nameText, "VRXScreenShot");
  EXPECT_EQ(first.filter, "tga (.tga) (*.tga)");
  EXPECT_EQ(first.filters,
            (QStringList{"tga (.tga) (*.tga)", "vrx QSH file (.qsh) (*.qsh)", "bit map (.bmp) (*.bmp)",
                         "jpeg (.jpg) (*.jpg)", "paintbrush (.pcx) (*.pcx)", "png (.png) (*.png)",
                         "tif (.tif) (*.tif)", "windows meta file (.wmf) (*.wmf)"}));
  EXPECT_TRUE(first.nameHasFocus);
  EXPECT_TRUE(first.ownWindow);
  EXPECT_FALSE(first.native);
  EXPECT_FALSE(first.confirmsOverwrite);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(ByQt(out + "/shot.png").w, kW);
  EXPECT_EQ(LastSavedPath, out);
  EXPECT_EQ(LastSavedType, "png");

  // The next dialog opens there, with the PNG filter; a bare name gets the remembered type.
  SaveAs("again");
  EXPECT_EQ(LastSeen().folder, out);
  EXPECT_EQ(LastSeen().filter, "png (.png) (*.png)");
  EXPECT_EQ(MainForm->SaveDialog1.DefaultExt, "png");
  EXPECT_EQ(ByQt(out + "/again.png").w, kW);

  // shot.BMP writes a BMP, and the next dialog's filter is the first, its suffix "BMP".
  SaveAs(out + "/shot.BMP");
  EXPECT_EQ(ReadFile(out + "/shot.BMP").substr(0, 2), "BM");
  EXPECT_EQ(LastSavedType, "BMP");
  SaveAs(shots / "typed.jpeg");  // typed while the filter shows TGA
  EXPECT_EQ(LastSeen().filter, "tga (.tga) (*.tga)");
  EXPECT_EQ(MainForm->SaveDialog1.DefaultExt, "BMP");
  EXPECT_EQ(ReadFile(shots / "typed.jpeg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(LastSavedPath + "/", shots.Path());
  EXPECT_TRUE(messages.shown.empty());

  // Remembered at close.
  MainForm->close();
  EXPECT_NE(ReadFile(app / "zoQSHvue.INI")
                .find("Last Saved Path=" + shots.Path().substr(0, shots.Path().size() - 1) +
                      "\nLast Saved Type=jpeg\n"),
            std::string::npos);
}

TEST_F(SaveAsTest, TheDialogListsWhatTheFilterNamesWhateverTheCase) {
  for (const char* name : {"a.TGA", "b.tga", "c.Tga", "d.png", "e.tga.bak"}) WriteFile(out + "/" + name, "x");
  LastSavedPath = out;
  QStringList listed;
  answer.inspect = [&](QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    const auto names = [&] {
      QStringList shown;
      const QModelIndex root = view->rootIndex();
      for (int i = 0; i < view->model()->rowCount(root); ++i)
        shown << view->model()->index(i, 0, root).data().toString();
      shown.sort();
      return shown;
    };
    QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"a.TGA", "b.tga", "c.Tga"}), 5000);
    listed = names();
  };
  SaveAs("");
  EXPECT_EQ(listed, (QStringList{"a.TGA", "b.tga", "c.Tga"}));
}

TEST_F(SaveAsTest, TheQuestionsAndCancelSaveNothing) {
  // On a first run a bare name gets ".tga" (the stored type's own dot is not doubled).
  SaveAs(out + "/bare");
  EXPECT_TRUE(Exists(out + "/bare.tga"));
  EXPECT_FALSE(Exists(out + "/bare..tga"));

  const std::string path = LastSavedPath, type = LastSavedType;
  SaveAs("");  // Cancel
  SaveAs(out + "/bare.tga");  // exists: declined
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "File " + out + "/bare.tga exists.\r Overwrite ?");
  EXPECT_EQ(messages.shown[0].caption, "Confirm");
  EXPECT_EQ(messages.shown[0].kind, MsgKind::Confirm);
  EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
  ExpectNothingRemembered(path, type);

  // An empty remembered type adds nothing, so the extension message comes.
  WriteFile(out + "/old.tga", "old");
  LastSavedType = "";
  messages.shown.clear();
  messages.answers = {MsgResult::No};
  SaveAs(out + "/old.tga");
  SaveAs(out + "/noext");
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(ReadFile(out + "/old.tga"), "old");
  EXPECT_EQ(messages.shown[1].text, kNeedExtension);
  EXPECT_EQ(messages.shown[1].caption, "Confirm");
  EXPECT_EQ(messages.shown[1].buttons, MsgButtons::Ok);
  EXPECT_FALSE(Exists(out + "/noext"));
  ExpectNothingRemembered(path, "");

  // Yes replaces the file.
  messages.shown.clear();
  SaveAs(out + "/old.tga");
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(ByStb(out + "/old.tga").w, kW);
  EXPECT_EQ(LastSavedType, "tga");
}

TEST_F(SaveAsTest, TheQshCopyIsTheOpenedFileWithItsDate) {
  const struct timespec times[2] = {{1000000000, 111111111}, {1200000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (shots / "shot.qsh").c_str(), times, 0), 0);
  // Into the folder the list shows: it appears at once.
  SaveAs(shots / "copy.qsh");
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(ReadFile(shots / "copy.qsh"), ReadFile(shots / "shot.qsh"));
  struct stat st;
  ASSERT_EQ(::stat((shots / "copy.qsh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(Ui().FileListBox1->FileNames(), (std::vector<std::string>{"copy.qsh", "shot.qsh"}));
  EXPECT_EQ(LastSavedType, "qsh");

  // Onto the opened file itself (Yes to the question): unchanged.
  const std::string bytes = ReadFile(shots / "shot.qsh");
  SaveAs(shots / "shot.qsh");
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(ReadFile(shots / "shot.qsh"), bytes);

  // Upper case is no copy: the registry knows no ".QSH", and an existing file stays.
  WriteFile(out + "/shot.QSH", "mine");
  messages.shown.clear();
  SaveAs(out + "/shot.QSH");
  ASSERT_EQ(messages.shown.size(), 2u);  // the question, then the report
  EXPECT_EQ(messages.shown[1].text,
            "Graphic files of .QSH format are not supported or not registered");
  EXPECT_EQ(messages.shown[1].caption, kTitle);
  EXPECT_EQ(ReadFile(out + "/shot.QSH"), "mine");
  EXPECT_EQ(LastSavedPath + "/", shots.Path());
  EXPECT_EQ(LastSavedType, "qsh");
}

TEST_F(SaveAsTest, AFailedCopyIsReportedAndLeavesTheTarget) {
  WriteFile(out + "/keep.qsh", "keep");
  Ui().DirectoryListBox1->SetDirectory(out);
  ::unlink((shots / "shot.qsh").c_str());  // deleted since it was opened
  SaveAs(out + "/keep.qsh");
  SaveAs(out + "/new.qsh");
  ASSERT_EQ(messages.shown.size(), 3u);
  EXPECT_EQ(messages.shown[1].text, "failed to copy file\rthe QSH file cannot be opened");
  EXPECT_EQ(messages.shown[1].caption, "Information");
  EXPECT_EQ(messages.shown[1].kind, MsgKind::Information);
  EXPECT_EQ(messages.shown[2].text, messages.shown[1].text);
  EXPECT_EQ(ReadFile(out + "/keep.qsh"), "keep");
  EXPECT_FALSE(Exists(out + "/new.qsh"));
  EXPECT_EQ(Ui().FileListBox1->FileNames(), std::vector<std::string>{"keep.qsh"});
  ExpectNothingRemembered(AppPath, ".tga");
  ExpectIdleCursor();
}

TEST_F(SaveAsTest, EveryRegisteredFormatReadsBackElsewhere) {
  std::set<std::string> covered;
  for (const FormatRow& row : Formats()) covered.insert(Upper(row.ext));
  for (const TGraphicClassEntry& e : *GraphicClassList)
    EXPECT_EQ(covered.count(e.Key), 1u) << "no row for the registered " << e.Key;

  for (const FormatRow& row : Formats()) {
    const std::string path = out + "/shot." + row.ext;
    SaveAs(path);
    EXPECT_TRUE(messages.shown.empty()) << row.ext << ": " << Texts().front();
    messages.shown.clear();
    EXPECT_STREQ(GraphicClassForFile(path)->ClassName(), row.className) << row.ext;
    ExpectScreenshot(row, path);
    EXPECT_EQ(LastSavedType, row.ext);
    // The picture in memory is the screenshot still, not the file read back.
    EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Pixels(5, 7), qsh::ColourOf565(Shot(5, 7)));
  }
  ExpectIdleCursor();
}

TEST_F(SaveAsTest, AWritersFailureLeavesTheOldFileAndNoOther) {
  WriteFile(out + "/old.tga", "old bytes");
  ::chmod((out + "/old.tga").c_str(), 0640);
  // A picture the format cannot hold: TGA has no 1-bit pictures.
  Ui().ImageScrollBox1->Graphic()->NewImage(8, 8, ifBlackWhite, nullptr, 0, 0);
  SaveAs(out + "/old.tga");
  SaveAs(out + "/new.tga");
  ASSERT_EQ(messages.shown.size(), 3u);  // the question, then a report for each
  EXPECT_EQ(messages.shown[1].caption, kTitle);
  EXPECT_EQ(messages.shown[2].caption, kTitle);
  EXPECT_EQ(ReadFile(out + "/old.tga"), "old bytes");
  EXPECT_EQ(QDir(QString::fromStdString(out)).entryList(QDir::Files | QDir::Hidden),
            QStringList{"old.tga"});
  ExpectNothingRemembered(AppPath, ".tga");
  ExpectIdleCursor();

  // A folder the viewer cannot write to: the create error, nothing left.
  if (::geteuid() != 0) {
    ::chmod(out.c_str(), 0555);
    messages.shown.clear();
    SaveAs(out + "/x.png");
    ::chmod(out.c_str(), 0755);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Cannot create file " + out + "/x.png");
  }
}

TEST_F(SaveAsTest, ASaveOverALinkReplacesTheFileItNames) {
  SaveAs(out + "/real.png");
  ::chmod((out + "/real.png").c_str(), 0604);
  ASSERT_EQ(::symlink("real.png", (out + "/link.png").c_str()), 0);
  Ui().ImageScrollBox1->Graphic()->SetPixels(0, 0, MakeRgb(255, 0, 0));
  SaveAs(out + "/link.png");
  struct stat st;
  ASSERT_EQ(::lstat((out + "/link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((out + "/real.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(ByQt(out + "/real.png").rgb[0], 0xFF0000u);
}

TEST_F(SaveAsTest, WithoutAPictureNothingOpens) {
  Ui().ImageScrollBox1->Clear();
  MainForm->Button2Click();
  EXPECT_TRUE(answer.seen.empty());
  ExpectIdleCursor();
}
