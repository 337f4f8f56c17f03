// The entry point of the test executables that need a Qt application and the image library: a
// QApplication on the offscreen platform (unless the environment chooses another), the library's
// start-up before the tests and its shut-down after.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ImagingUnits.h"

inline int RunQtImagingTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  InitializeImagingUnits();
  const int result = RUN_ALL_TESTS();
  FinalizeImagingUnits();
  return result;
}
