// The main road with the real converter: a double-click on a QSH file shows the screenshot, and
// the ways it fails.
#include "QshFixture.h"
#include "ViewerFixture.h"

namespace {

uint16_t Pattern(int x, int y) { return static_cast<uint16_t>(x * 2113 + y * 977 + (x ^ y)); }
uint16_t Other(int x, int y) { return static_cast<uint16_t>(0xF800 ^ (x * 31 + y)); }

class ViewerRoadTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    StartWithConverter();
    messages.shown.clear();
  }

  // The main picture holds exactly the W x H screenshot made by Value.
  void ExpectPicture(int w, int h, uint16_t (*Value)(int, int)) {
    TDibGraphic* g = Ui().ImageScrollBox1->Graphic();
    ASSERT_EQ(g->Width(), w);
    ASSERT_EQ(g->Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(g->Pixels(x, y), qsh::ColourOf565(Value(x, y))) << x << "," << y;
  }
};

}  // namespace

TEST_F(ViewerRoadTest, ADoubleClickShowsTheScreenshot) {
  qsh::Write565(shots / "shot.qsh", 37, 23, Pattern);
  Open(shots.Path(), "shot.qsh");
  ExpectIdleCursor();
  EXPECT_TRUE(messages.shown.empty());
  ExpectPicture(37, 23, Pattern);
  EXPECT_EQ(Ui().ImageScrollBox1->FileName(), TempTga);
  EXPECT_TRUE(Ui().Button1->isEnabled());
  EXPECT_TRUE(Ui().Button2->isEnabled());
  EXPECT_EQ(QshName, shots / "shot.qsh");
  EXPECT_EQ(LastQshPath + "/", shots.Path());
  // Shown fitted to the view's width.
  EXPECT_EQ(Ui().ImageScrollBox1->Layout().DisplayWidth,
            Ui().ImageScrollBox1->contentsRect().width());
}

TEST_F(ViewerRoadTest, TheFileDoubleClickedIsTheOneShownWhateverItsName) {
  ::mkdir((shots / "my.dir").c_str(), 0755);
  const std::string folder = shots / "my.dir";
  qsh::Write565(folder + "/shot.qsh", 9, 7, Other);  // what the converter's rule would read
  qsh::Write565(folder + "/shot.v2.qsh", 11, 5, Pattern);
  qsh::Write565(folder + "/SHOT.QSH", 6, 4, Pattern);
  Open(folder, "shot.v2.qsh");
  ExpectPicture(11, 5, Pattern);
  Open(folder, "SHOT.QSH");
  ExpectPicture(6, 4, Pattern);
  Open(folder, "shot.qsh");  // a dotted folder converts like any other
  ExpectPicture(9, 7, Other);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ViewerRoadTest, AFileThatIsNoScreenshotFailsOnceAndClearsTheEarlierPicture) {
  qsh::Write565(shots / "good.qsh", 8, 8, Pattern);
  WriteFile(shots / "bad.qsh", "this is not a QSH file");
  Open(shots.Path(), "good.qsh");
  ASSERT_TRUE(Ui().Button1->isEnabled());
  Open(shots.Path(), "bad.qsh");
  ExpectIdleCursor();
  EXPECT_EQ(Texts(), std::vector<std::string>{kFailed});
  EXPECT_TRUE(Ui().ImageScrollBox1->Graphic()->Empty());
  EXPECT_EQ(Ui().ImageScrollBox1->FileName(), "");
  EXPECT_FALSE(Ui().Button1->isEnabled());
  EXPECT_FALSE(Ui().Button2->isEnabled());
  EXPECT_FALSE(Exists(TempTga));
}

TEST_F(ViewerRoadTest, ADoubleClickWithNothingSelectedFails) {
  Open(shots.Path(), "");  // an empty list
  EXPECT_EQ(QshName, "");
  EXPECT_EQ(LastQshPath, "");
  EXPECT_EQ(CnvOptions, " \"\" \"" + TempTga + "\"");
  EXPECT_EQ(Texts(), std::vector<std::string>{kFailed});
  ExpectIdleCursor();
}
