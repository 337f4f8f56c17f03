// The start-up registrations of the bitmap and metafile classes, after a normal start, after a
// start whose converter could not be written, and beside a BMP class registered earlier.
#include <sys/stat.h>

#include "VeDezIv.h"
#include "ViewerFixture.h"
#include "ZiDezEz.h"

namespace {

class TOtherBmpGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TOtherBmpGraphic)
};
ZQ_GRAPHIC_CLASS_IMPL(TOtherBmpGraphic, TDibGraphic)

// Each test starts from the image units' own registry, without BMP, WMF and EMF, and gets the
// process's registry back afterwards.
class Registrations : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    saved_ = GraphicClassList;
    GraphicClassList = new TGraphicClassList;
    for (const auto& e : *saved_)
      if (e.Key != "BMP" && e.Key != "WMF" && e.Key != "EMF") GraphicClassList->push_back(e);
    units_ = GraphicClassList->size();
  }
  void TearDown() override {
    ViewerTest::TearDown();
    delete GraphicClassList;
    GraphicClassList = saved_;
    platform::TPicture::UnregisterGraphicClass(TOtherBmpGraphic::StaticClass());
  }
  std::vector<std::string> Added() const {
    std::vector<std::string> keys;
    for (size_t i = units_; i < GraphicClassList->size(); ++i)
      keys.push_back(GraphicClassList->at(i).Key);
    return keys;
  }
  void ExpectMetafileClasses() {
    EXPECT_EQ(GraphicClassForFile("shot.wmf"), TMetaFileGraphic::StaticClass());
    EXPECT_EQ(GraphicClassForFile("/some/folder/shot.EMF"), TMetaFileGraphic::StaticClass());
  }
  size_t units_ = 0;

 private:
  TGraphicClassList* saved_ = nullptr;
};

}  // namespace

TEST_F(Registrations, ANormalStartRegistersBmpWmfAndEmfLast) {
  Start();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(Added(), (std::vector<std::string>{"BMP", "WMF", "EMF"}));
  EXPECT_EQ(GraphicClassForFile("shot.bmp"), TBitmapGraphic::StaticClass());
  ExpectMetafileClasses();
}

TEST_F(Registrations, AStartWhoseConverterCouldNotBeWrittenStillRegistersThem) {
  ::mkdir((app / "zoqshcnv.exe").c_str(), 0755);  // a folder where the file must go
  Start();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create file " + (app / "zoqshcnv.exe")});
  EXPECT_EQ(Added(), (std::vector<std::string>{"BMP", "WMF", "EMF"}));
  EXPECT_EQ(GraphicClassForFile("shot.bmp"), TBitmapGraphic::StaticClass());
  ExpectMetafileClasses();
}

TEST_F(Registrations, ABmpClassRegisteredBeforeKeepsBmp) {
  RegisterGraphicFormat("BMP", "Another bitmap class", TOtherBmpGraphic::StaticClass());
  ++units_;
  Start();
  EXPECT_EQ(Added(), (std::vector<std::string>{"WMF", "EMF"}));
  EXPECT_EQ(GraphicClassForFile("shot.bmp"), TOtherBmpGraphic::StaticClass());
  ExpectMetafileClasses();
}
