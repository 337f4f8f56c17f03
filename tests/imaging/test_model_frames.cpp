// Stream loading: one image or all of them as frames, frame selection and the animation tick.
#include <gtest/gtest.h>

#include <QTest>
#include <stdexcept>

#include "DeRaVori.h"
#include "test_pictures.h"
#include "AppException.h"
#include "Dialogs.h"

namespace {

// A format whose streams hold three images; image N is N pixels wide and filled with colour N.
// Each read records where the stream stood and then consumes bytes, so that a frame read from
// the wrong position shows.
class TModelTriple : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TModelTriple)
 public:
  int32_t ImageCount(TStream&) override { return count; }
  void SingleLoadFromStream(TStream& Stream, int32_t N) override {
    startPositions.push_back(Stream.Position());
    if (N == failAt) throw EZodozuduError("broken image");
    uint8_t skip[2];
    Stream.Read(skip, sizeof skip);
    NewImage(N, 1, ifRgb24, nullptr, 0, 0);
    for (int x = 0; x < N; ++x) SetPixels(x, 0, static_cast<uint32_t>(N));
  }
  static inline std::vector<int64_t> startPositions;
  static inline int32_t count = 3;
  static inline int32_t failAt = 0;
};

// A single-image format that remembers which image number it was asked for.
class TModelSingle : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TModelSingle)
 public:
  void SingleLoadFromStream(TStream&, int32_t N) override {
    askedFor = N;
    NewImage(2, 2, ifGray256, nullptr, 0, 0);
  }
  int32_t askedFor = 0;
};

}  // namespace

ZQ_GRAPHIC_CLASS_IMPL(TModelTriple, TDibGraphic)
ZQ_GRAPHIC_CLASS_IMPL(TModelSingle, TDibGraphic)

namespace {

using testpics::MessageOf;

class ModelFrames : public testing::Test {
 protected:
  void SetUp() override {
    TModelTriple::startPositions.clear();
    TModelTriple::count = 3;
    TModelTriple::failAt = 0;
    stream.SetSize(64);
    stream.SetPosition(5);
  }
  // Loads all three images into g.
  void LoadAll(TModelTriple& g) {
    g.SetLoadAllImages(true);
    stream.SetPosition(5);
    g.ReadFromStream(stream);
  }
  TMemoryStream stream;
};

}  // namespace

TEST_F(ModelFrames, SingleImageStreamLoadsAsOneImage) {
  TModelSingle g;
  g.SetLoadAllImages(true);
  g.ImageToLoad = 2;
  g.ReadFromStream(stream);
  EXPECT_EQ(g.askedFor, 2);  // the number is passed on even where the format has one image
  EXPECT_EQ(g.FrameCount(), 0);
  EXPECT_FALSE(g.LoadAllImages);
  EXPECT_EQ(g.CurrentFrame, -1);
  EXPECT_EQ(g.GetWidth(), 2);
}

TEST_F(ModelFrames, AllImagesBecomeFramesReadFromTheSameStart) {
  TModelTriple g;
  int changes = 0;
  g.OnChange = [&](TPersistent*) { ++changes; };
  LoadAll(g);
  EXPECT_TRUE(g.LoadAllImages);
  ASSERT_EQ(g.FrameCount(), 3);
  EXPECT_EQ(g.CurrentFrame, 1);
  EXPECT_EQ(TModelTriple::startPositions, (std::vector<int64_t>{5, 5, 5}));
  for (int n = 1; n <= 3; ++n) {
    TDibGraphic* f = g.GetFrame(n);
    EXPECT_EQ(f->ClassType(), TModelTriple::StaticClass());
    EXPECT_EQ(f->GetWidth(), n);
    EXPECT_EQ(f->Pixels(0, 0), static_cast<uint32_t>(n));
  }
  // The image holds a copy of frame 1, not the frame itself.
  EXPECT_EQ(g.GetWidth(), 1);
  EXPECT_EQ(g.Pixels(0, 0), 1u);
  EXPECT_NE(g.Bits, g.GetFrame(1)->Bits);
  EXPECT_EQ(changes, 1);
}

TEST_F(ModelFrames, FrameNumbersOutsideTheListFail) {
  TModelTriple g;
  LoadAll(g);
  EXPECT_EQ(MessageOf([&] { g.SetCurrentFrame(4); }), "Frame 4 does not exist");
  EXPECT_EQ(MessageOf([&] { g.SetCurrentFrame(0); }), "Frame 0 does not exist");
  EXPECT_EQ(MessageOf([&] { g.GetFrame(-1); }), "Frame -1 does not exist");
  EXPECT_EQ(MessageOf([&] { g.GetFrame(4); }), "Frame 4 does not exist");
  EXPECT_EQ(g.CurrentFrame, 1);
  TDibGraphic plain;
  EXPECT_EQ(MessageOf([&] { plain.GetFrame(1); }), "Frame 1 does not exist");
}

TEST_F(ModelFrames, SelectingTheShownFrameDoesNothing) {
  TModelTriple g;
  LoadAll(g);
  int changes = 0;
  g.OnChange = [&](TPersistent*) { ++changes; };
  g.SetPixels(0, 0, 99);
  g.SetCurrentFrame(1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(g.Pixels(0, 0), 99u);
  g.SetCurrentFrame(3);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(g.CurrentFrame, 3);
  EXPECT_EQ(g.GetWidth(), 3);
  EXPECT_EQ(g.Pixels(2, 0), 3u);
}

TEST_F(ModelFrames, TicksStepAndWrapFollowingTheInterval) {
  TModelTriple g;
  LoadAll(g);
  g.FrameInterval = 40;
  g.SetAnimate(true);
  EXPECT_TRUE(g.AnimationTimer->Enabled());
  EXPECT_EQ(g.AnimationTimer->Interval(), 40u);
  // Showing a frame copies its FrameInterval, and the timer takes it up at every tick.
  for (int n = 1; n <= 3; ++n) g.GetFrame(n)->FrameInterval = 10 * n;
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    g.AnimationTick();
    shown.push_back(g.CurrentFrame);
    EXPECT_EQ(g.FrameInterval, 10 * g.CurrentFrame);
    EXPECT_EQ(g.AnimationTimer->Interval(), static_cast<uint32_t>(10 * g.CurrentFrame));
    EXPECT_TRUE(g.AnimationTimer->Enabled());
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 2}));
  EXPECT_EQ(g.GetWidth(), 2);
  g.SetAnimate(false);
  EXPECT_FALSE(g.AnimationTimer->Enabled());
}

TEST_F(ModelFrames, NoFramesNoTimer) {
  TModelTriple g;
  g.SetAnimate(true);
  EXPECT_TRUE(g.Animate);
  EXPECT_FALSE(g.AnimationTimer->Enabled());
  g.AnimationTick();  // nothing to show
  EXPECT_EQ(g.CurrentFrame, -1);
  EXPECT_FALSE(g.AnimationTimer->Enabled());
}

TEST_F(ModelFrames, TheTimerTicksThroughTheEventLoop) {
  TModelTriple g;
  LoadAll(g);
  g.FrameInterval = 5;
  g.SetAnimate(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return g.CurrentFrame == 3; }, 5000));
  g.SetAnimate(false);
}

TEST_F(ModelFrames, LoadingPausesAndRestoresTheAnimation) {
  TModelTriple g;
  LoadAll(g);
  g.SetAnimate(true);
  ASSERT_TRUE(g.AnimationTimer->Enabled());
  LoadAll(g);  // a second all-images load replaces the frames
  EXPECT_EQ(g.FrameCount(), 3);
  EXPECT_EQ(g.CurrentFrame, 1);
  EXPECT_TRUE(g.Animate);
  EXPECT_TRUE(g.AnimationTimer->Enabled());
}

TEST_F(ModelFrames, AFailedLoadPassesTheErrorOnAndRestoresTheAnimation) {
  TModelTriple g;
  g.SetAnimate(true);  // on, but no frames yet: the timer stays off
  TModelTriple::failAt = 3;
  g.SetLoadAllImages(true);
  EXPECT_EQ(MessageOf([&] { g.ReadFromStream(stream); }), "broken image");
  EXPECT_EQ(g.FrameCount(), 2);  // the frames read before the failure stay
  EXPECT_EQ(g.CurrentFrame, -1);
  EXPECT_TRUE(g.Animate);
  EXPECT_TRUE(g.AnimationTimer->Enabled());  // restored with frames present
}

TEST_F(ModelFrames, ImageToLoadReadsOneImageWithoutFrames) {
  TModelTriple g;
  g.ImageToLoad = 2;
  g.ReadFromStream(stream);
  EXPECT_EQ(g.FrameCount(), 0);
  EXPECT_EQ(g.GetWidth(), 2);
  EXPECT_EQ(TModelTriple::startPositions, (std::vector<int64_t>{5}));
}

TEST_F(ModelFrames, MultipleImagesNeedAFormatThatHoldsThem) {
  TModelSingle g;
  EXPECT_EQ(MessageOf([&] { g.AppendToStream(stream); }),
            "The TModelSingle format does not support multiple images");
}

// A tick handler that fails inside the event loop gets the default report; nothing is thrown
// into Qt, and the timer goes on.
TEST(ModelTimer, FailingTicksAreReportedNotThrown) {
  platform::MessageRecorder recorder;
  platform::TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    throw EZodozuduError("Frame 9 does not exist");
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
  timer.SetEnabled(false);
  ASSERT_GE(recorder.shown.size(), 1u);
  EXPECT_EQ(recorder.shown[0].text, "Frame 9 does not exist");
  EXPECT_EQ(recorder.shown[0].caption, platform::ApplicationTitle());
}
