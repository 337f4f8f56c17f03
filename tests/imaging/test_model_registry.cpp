// The image-class registry, class references and the class library's picture-format registry.
#include <gtest/gtest.h>
#include <strings.h>

#include "DeRaVori.h"
#include "test_pictures.h"
#include "ImagingUnits.h"

namespace {

// Stand-ins for image classes, each with its own defaults so that a test can tell which
// constructor made an object.
class TModelRegA : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TModelRegA)
 public:
  TModelRegA() { ImageToLoad = 11; }
};
class TModelRegB : public TModelRegA {
  ZQ_GRAPHIC_CLASS(TModelRegB)
 public:
  // The TModelRegA constructor runs first and sets 11, then this body overwrites it. Reading 22
  // therefore proves that the most derived constructor ran.
  TModelRegB() { ImageToLoad = 22; }
};
class TModelRegC : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TModelRegC)
 public:
  // A sibling of TModelRegA that shares only TDibGraphic with it, so unregistering TModelRegA must
  // leave this class registered.
  TModelRegC() { FrameInterval = 33; }
};

}  // namespace

ZQ_GRAPHIC_CLASS_IMPL(TModelRegA, TDibGraphic)
ZQ_GRAPHIC_CLASS_IMPL(TModelRegB, TModelRegA)
ZQ_GRAPHIC_CLASS_IMPL(TModelRegC, TDibGraphic)

namespace {

using testpics::MessageOf;

// Each test works on a registry of its own; the one the library's start-up filled comes back
// afterwards, and the picture registry forgets the stand-ins.
class ModelRegistry : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = GraphicClassList;
    // A null list, not an empty one: the first RegisterGraphicFormat has to make it, and a test
    // that registers nothing sees lookups with no list at all.
    GraphicClassList = nullptr;
  }
  void TearDown() override {
    // Frees the test's own list, or does nothing if none was made. It must come before the
    // restore, or the start-up list would be deleted instead.
    delete GraphicClassList;
    GraphicClassList = saved_;
    // This also removes TModelRegB, which descends from TModelRegA, so only TModelRegC needs a
    // call of its own.
    platform::TPicture::UnregisterGraphicClass(TModelRegA::StaticClass());
    platform::TPicture::UnregisterGraphicClass(TModelRegC::StaticClass());
  }

 private:
  TGraphicClassList* saved_ = nullptr;
};

}  // namespace

TEST_F(ModelRegistry, LookupsByPathPatternAndBareExtension) {
  // Registered in lower case on purpose: the list keeps its keys in upper case, as the check for
  // "TGA" below shows.
  RegisterGraphicFormat("tga", "Truevision Targa", TModelRegA::StaticClass());
  RegisterGraphicFormat("PNG", "Portable Network Graphic", TModelRegC::StaticClass());
  ASSERT_NE(GraphicClassList, nullptr);  // made by the first registration
  EXPECT_EQ(GraphicClassList->at(0).Key, "TGA");

  // The key is the upper-cased text after the last dot of the last path part, or the whole name
  // when there is no dot. So "archive.png.tga" gives TGA, and a bare "tga" works as well.
  struct Case {
    const char* name;
    TGraphicClass want;
  } cases[] = {
      {"photo.tga", TModelRegA::StaticClass()},
      {"/pics/PHOTO.TGA", TModelRegA::StaticClass()},
      {"*.TGA", TModelRegA::StaticClass()},
      {"tga", TModelRegA::StaticClass()},
      {"a.Tga", TModelRegA::StaticClass()},
      {"A.TGA", TModelRegA::StaticClass()},
      {"archive.png.tga", TModelRegA::StaticClass()},
      {"/shots.old/x.png", TModelRegC::StaticClass()},
      {"png", TModelRegC::StaticClass()},
      {"readme", nullptr},
      {"shot.", nullptr},  // its key is empty
      {"/shots.old/shot", nullptr},  // a dot in a folder name does not count
      {"C:\\shots.tga\\readme", nullptr},  // '\' is an ordinary character: the key is "TGA\README"
      {"10:30.tga", TModelRegA::StaticClass()},
      {"", nullptr},
      {"photo.bmp", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(GraphicClassForFile(c.name), c.want) << c.name;
}

TEST_F(ModelRegistry, TheFirstRegistrationWins) {
  RegisterGraphicFormat("TGA", "Truevision Targa", TModelRegA::StaticClass());
  // This key becomes "TGA" too, so two entries share it and the lookup has to return the earlier
  // one.
  RegisterGraphicFormat("tga", "Another Targa", TModelRegC::StaticClass());
  ASSERT_EQ(GraphicClassList->size(), 2u);  // appended, never replaced
  EXPECT_EQ(GraphicClassList->at(1).Key, "TGA");
  EXPECT_EQ(GraphicClassForFile("x.tga"), TModelRegA::StaticClass());
}

TEST_F(ModelRegistry, RegistrationAnnouncesToThePictureRegistry) {
  // An extension no image unit registers: the picture registry is not swapped out here.
  RegisterGraphicFormat("Zqtif", "TIFF file", TModelRegB::StaticClass());
  // Without this flag the loop would pass even if no entry for the class had been announced.
  bool found = false;
  for (const auto& f : platform::TPicture::FileFormats())
    if (f.GraphicClass == TModelRegB::StaticClass()) {
      found = true;
      // The picture registry keeps the extension in the case it was given, unlike the keys of
      // GraphicClassList, yet FileFormatClass below finds it whatever the case.
      EXPECT_EQ(f.Extension, "Zqtif");
      EXPECT_EQ(f.Description, "TIFF file");
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(platform::TPicture::FileFormatClass("ZQTIF"), TModelRegB::StaticClass());
}

TEST_F(ModelRegistry, CreateMakesTheRegisteredClassThroughItsConstructor) {
  RegisterGraphicFormat("TIF", "TIFF file", TModelRegB::StaticClass());
  std::unique_ptr<TDibGraphic> g = CreateGraphicForFile("x.tif");
  ASSERT_NE(g, nullptr);
  EXPECT_NE(dynamic_cast<TModelRegB*>(g.get()), nullptr);
  EXPECT_EQ(std::string(g->ClassName()), "TModelRegB");
  EXPECT_EQ(g->ClassType(), TModelRegB::StaticClass());
  EXPECT_EQ(g->ImageToLoad, 22);
  // Neither TModelRegA nor TModelRegB sets FrameInterval, so the value from further down the
  // constructor chain must survive; 33 would mean TModelRegC had been made.
  EXPECT_EQ(g->FrameInterval, 200);
  EXPECT_TRUE(g->IsEmptyImage());
}

TEST_F(ModelRegistry, UnregisteredExtensionsFailWithTheExtensionAsGiven) {
  // Gives the test a list that exists, so the failures below come from an unknown extension and
  // not from a null list.
  RegisterGraphicFormat("TGA", "Truevision Targa", TModelRegA::StaticClass());
  EXPECT_EQ(MessageOf([] { CreateGraphicForFile("shot.xyz"); }),
            "Graphic files of .xyz format are not supported or not registered");
  EXPECT_EQ(MessageOf([] { CreateGraphicForFile("/pics/Shot.XyZ"); }),
            "Graphic files of .XyZ format are not supported or not registered");
  // With no dot the extension is empty, which leaves two spaces side by side in the message.
  EXPECT_EQ(MessageOf([] { CreateGraphicForFile("shot"); }),
            "Graphic files of  format are not supported or not registered");
  // The extension itself looks like a format directive. It must appear in the message as plain
  // text and not be expanded a second time.
  EXPECT_EQ(MessageOf([] { CreateGraphicForFile("100%.%s"); }),
            "Graphic files of .%s format are not supported or not registered");
  EXPECT_THROW(CreateGraphicForFile("x.bmp"), EZodozuduError);
}

TEST_F(ModelRegistry, LookupsWithoutAnyListFindNothing) {
  EXPECT_EQ(GraphicClassForFile("x.tga"), nullptr);
  EXPECT_THROW(CreateGraphicForFile("x.tga"), EZodozuduError);
}

TEST(ModelClassReference, NamesAncestryAndVirtualConstruction) {
  TGraphicClass b = TModelRegB::StaticClass();
  EXPECT_STREQ(b->ClassName(), "TModelRegB");
  EXPECT_EQ(b->ClassParent(), TModelRegA::StaticClass());
  EXPECT_TRUE(b->InheritsFrom(TModelRegA::StaticClass()));
  EXPECT_TRUE(b->InheritsFrom(TDibGraphic::StaticClass()));
  EXPECT_TRUE(b->InheritsFrom(TGraphic::StaticClass()));
  // A class counts as inheriting from itself, which is also why unregistering a class removes its
  // own entries and not just those of its descendants.
  EXPECT_TRUE(b->InheritsFrom(b));
  EXPECT_FALSE(TModelRegA::StaticClass()->InheritsFrom(b));
  EXPECT_FALSE(b->InheritsFrom(TModelRegC::StaticClass()));
  EXPECT_EQ(TGraphic::StaticClass()->Create(), nullptr);  // abstract
  std::unique_ptr<TGraphic> g = b->Create();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ClassType(), b);
  // TGraphic is abstract and gives no object, and a null class reference is accepted; both yield
  // null instead of raising.
  EXPECT_EQ(CreateDibGraphic(TGraphic::StaticClass()), nullptr);
  EXPECT_EQ(CreateDibGraphic(nullptr), nullptr);
}

TEST(ModelPictureRegistry, UnregisterRemovesTheClassAndItsDescendants) {
  using platform::TPicture;
  // These go straight to the picture registry, past GraphicClassList. No fixture cleans up here,
  // so the two UnregisterGraphicClass calls must between them remove every entry made.
  TPicture::RegisterFileFormat("ZQA", "a", TModelRegA::StaticClass());
  TPicture::RegisterFileFormat("ZQB", "b", TModelRegB::StaticClass());
  TPicture::RegisterFileFormat("ZQC", "c", TModelRegC::StaticClass());
  TPicture::RegisterClipboardFormat(0x7001, TModelRegB::StaticClass());
  TPicture::RegisterClipboardFormat(0x7002, TModelRegC::StaticClass());
  TPicture::UnregisterGraphicClass(TModelRegA::StaticClass());
  EXPECT_EQ(TPicture::FileFormatClass("zqa"), nullptr);
  EXPECT_EQ(TPicture::FileFormatClass("ZQB"), nullptr);
  EXPECT_EQ(TPicture::FileFormatClass("ZQC"), TModelRegC::StaticClass());
  EXPECT_EQ(TPicture::ClipboardFormatClass(0x7001), nullptr);
  EXPECT_EQ(TPicture::ClipboardFormatClass(0x7002), TModelRegC::StaticClass());
  TPicture::UnregisterGraphicClass(TModelRegC::StaticClass());
  EXPECT_EQ(TPicture::FileFormatClass("ZQC"), nullptr);
}

TEST(ModelUnit, InitialisationState) {
  EXPECT_DOUBLE_EQ(ScreenGamma, 2.2);
  // This test uses no fixture, so it sees the list filled at start-up, which ModelRegistry's
  // TearDown puts back after each of its tests.
  ASSERT_NE(GraphicClassList, nullptr);
  EXPECT_EQ(platform::TPicture::ClipboardFormatClass(platform::CF_BITMAP),
            TDibGraphic::StaticClass());
  for (int f = 0; f < 5; ++f) EXPECT_NE(DefaultPalette[f], nullptr);
  // A second start-up changes nothing.
  const size_t entries = GraphicClassList->size();
  const size_t clips = platform::TPicture::ClipboardFormats().size();
  InitializeImagingUnits();
  EXPECT_EQ(GraphicClassList->size(), entries);
  EXPECT_EQ(platform::TPicture::ClipboardFormats().size(), clips);
}

// The image units register in one fixed order, so the first class for an extension is the one
// the table gives. Units not built yet are simply absent; what is there must be in order.
TEST(ModelUnit, ImageUnitsRegisterInOrder) {
  // Classes are compared by name, so the table can list a unit that is not built without needing
  // its type.
  struct Want {
    const char* key;
    const char* description;
    const char* className;
  } want[] = {
      {"TIF", "TIFF file", "TTiffGraphic"},          {"TIFF", "TIFF file", "TTiffGraphic"},
      {"TGA", "Truevision Targa", "TTgaGraphic"},    {"VST", "Truevision Vista", "TTgaGraphic"},
      {"AFI", "Truevision Targa", "TTgaGraphic"},    {"JPG", "JPEG", "TJpegGraphic"},
      {"JPEG", "JPEG", "TJpegGraphic"},              {"PCX", "ZSoft PC Paintbrush", "TPcxGraphic"},
      {"PCC", "ZSoft PC Paintbrush", "TPcxGraphic"}, {"PNG", "Portable Network Graphic", "TPngGraphic"},
  };
  ASSERT_NE(GraphicClassList, nullptr);
  const auto formats = platform::TPicture::FileFormats();
  // Index of the first table row not yet used. It only moves forward: if the list starts with TGA,
  // it skips TIF and TIFF and stops at 2, and a TIF coming later would run it to the end of the
  // table.
  size_t next = 0;
  for (const TGraphicClassEntry& e : *GraphicClassList) {
    while (next < std::size(want) && e.Key != want[next].key) ++next;
    // Has to stop the test before want[next] is read, since next may equal the table's size here.
    ASSERT_LT(next, std::size(want)) << e.Key << " out of order or unexpected";
    EXPECT_STREQ(e.GraphicClass->ClassName(), want[next].className) << e.Key;
    bool announced = false;
    for (const auto& f : formats)
      if (f.GraphicClass == e.GraphicClass && strcasecmp(f.Extension.c_str(), e.Key.c_str()) == 0) {
        announced = true;
        EXPECT_EQ(f.Description, want[next].description) << e.Key;
      }
    EXPECT_TRUE(announced) << e.Key;
    // Steps past the matched row, so a second entry with the same key fails as out of order.
    ++next;
  }
}
