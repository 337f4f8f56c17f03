// The viewer's test executable: a QApplication on the offscreen platform (unless the environment
// chooses another), the image library's start-up before the tests and its shut-down after.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ImagingUnits.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  InitializeImagingUnits();
  const int result = RUN_ALL_TESTS();
  FinalizeImagingUnits();
  return result;
}
