// ViewerFixture.h: the real forms created over a program folder of the test's own, with the
// message seam recording what is shown, and helpers that drive the file list.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "AppException.h"
#include "Cursor.h"
#include "DeRaVori.h"
#include "Dialogs.h"
#include "FileControls.h"
#include "FileRoutines.h"
#include "ImageScrollBox.h"
#include "FormHelpers.h"
#include "ProgramMain.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "ui_Unit1.h"
#include "ui_Unit3.h"
#include "ui_Unit4.h"

inline constexpr const char* kFailed = "failed to convert file\r..try again";
inline constexpr const char* kTitle = "VRX QSH file Viewer";

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetApplicationTitle(kTitle);
    platform::SetProgramFolder(app.Path());
  }
  void TearDown() override {
    if (MainForm != nullptr) MainForm->close();
    DestroyForms();
    platform::SetProgramFolder("");
  }

  // Creates the four forms as the program does and shows the main form.
  void Start() {
    CreateForms();
    MainForm->show();
  }
  Ui::TMainForm& Ui() { return *MainForm->ui; }

  // Skips the test in a build without the converter; otherwise starts with it written out.
  void StartWithConverter() {
    if (std::string(ZQ_CONVERTER_EXE).empty()) GTEST_SKIP() << "no converter in this build";
    Start();
    ASSERT_TRUE(platform::FileExists(TempCnv));
  }

  // Replaces the converter written at start-up by a shell script.
  void StandIn(const std::string& body) {
    WriteFile(TempCnv, "#!/bin/sh\n" + body + "\n");
    ::chmod(TempCnv.c_str(), 0755);
  }

  // Shows Folder in the browse controls, selects Name and double-clicks it (an empty Name
  // double-clicks the list with nothing selected).
  void DoubleClick(const std::string& folder, const std::string& name) {
    Ui().DirectoryListBox1->SetDirectory(folder);
    platform::TFileListBox* list = Ui().FileListBox1;
    QPoint at(20, 150);
    if (!name.empty()) {
      ASSERT_TRUE(list->SelectFile(name)) << name;
      at = list->visualItemRect(list->currentItem()).center();
    }
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }

  // Waits until the running conversion has delivered its outcome (and its handler has run).
  bool WaitForOutcome(int ms = 15000) {
    platform::TSpawnApplication* spawn = MainForm->SpawnApplication1;
    for (int waited = 0; spawn->Running() && waited < ms; waited += 5) QTest::qWait(5);
    return !spawn->Running();
  }

  // Double-clicks and waits for the outcome.
  void Open(const std::string& folder, const std::string& name) {
    DoubleClick(folder, name);
    EXPECT_EQ(platform::ScreenCursor(), platform::crHourGlass);
    ASSERT_TRUE(WaitForOutcome());
  }

  void ExpectIdleCursor() {
    EXPECT_EQ(platform::ScreenCursor(), platform::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages.shown) out.push_back(m.text);
    return out;
  }

  TempFolder app;     // the program folder
  TempFolder shots;   // a folder of screenshots
  platform::MessageRecorder messages;
};
