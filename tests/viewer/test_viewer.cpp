// The viewer's forms: start-up, opening a screenshot (with stand-ins for the converter), the
// About box and Details dialog, closing.
#include <QElapsedTimer>
#include <QFile>

#include "ViewerFixture.h"

using platform::MsgKind;

// Half of the space left over gives the position: (1280 - 536) / 2 = 372 and (1024 - 336) / 2 =
// 344. One more screen pixel each way leaves 745 and 689, whose halves drop the fraction, so the
// point stays the same.
TEST(ViewerPlacement, CentresTruncatingTowardZeroAndLimitsTheZoomWindow) {
  EXPECT_EQ(CentredPosition(QSize(1280, 1024), QSize(536, 336)), QPoint(372, 344));
  EXPECT_EQ(CentredPosition(QSize(1281, 1025), QSize(536, 336)), QPoint(372, 344));
  // A form larger than the screen gets a negative position. Rounding down, as a right shift does,
  // would give -2 here instead of -1.
  EXPECT_EQ(CentredPosition(QSize(533, 333), QSize(536, 336)), QPoint(-1, -1));  // -3 / 2
  // A screen smaller than 660 x 560 is used whole; a larger one gives 660 x 560. The last case
  // sits exactly on the limit.
  EXPECT_EQ(ZoomWindowSize(QSize(640, 480)), QSize(640, 480));
  EXPECT_EQ(ZoomWindowSize(QSize(1280, 1024)), QSize(660, 560));
  EXPECT_EQ(ZoomWindowSize(QSize(660, 560)), QSize(660, 560));
}

// A name counts as read as given when the converter's own rule would turn it into itself. The
// table covers dots in folder and file names, the case of the extension, a backslash, a leading
// dash and certain words inside folder names. A false here is what makes the viewer pass a link
// instead of the name.
TEST(ViewerNames, TheConverterReadsOnlyNamesItsRuleKeeps) {
  const struct {
    const char* name;
    bool asGiven;
  } cases[] = {
      {"/shots/shot.qsh", true},        {"/my.dir/shot.qsh", true},
      {"/shots/shot.v2.qsh", false},    {"/shots/SHOT.QSH", false},
      {"/shots/shot.Qsh", false},       {"/shots/.qsh", true},
      {"/a\\b.c.qsh", false},           {"/16bit/shot.qsh", false},
      {"/nocompress/shot.qsh", false},  {"/32bitshots/a.qsh", false},
      {"-kpshot.qsh", false},           {"/shots 10:30/shot.qsh", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ConverterReadsNameAsGiven(c.name), c.asGiven) << c.name;
  // The rule drops what follows the first dot of the file name and puts .qsh there, so
  // shot.old.qsh would make the converter read a different file, shot.qsh.
  EXPECT_EQ(ConverterInputRule("/x/shot.old.qsh"), "/x/shot.qsh");
  // The text starts with a space and has both names in quotes. CnvOptions holds this form, and the
  // Details dialog shows it.
  EXPECT_EQ(ConverterParameters("/s/a.qsh", "/p/zoqsh2.tga"), " \"/s/a.qsh\" \"/p/zoqsh2.tga\"");
}

TEST_F(ViewerTest, StartUpWithoutSettingsShowsTheProgramFolder) {
  Start();
  EXPECT_EQ(AppPath, app.Path());
  EXPECT_EQ(TempTga, app / "zoqsh2.tga");
  EXPECT_EQ(TempCnv, app / "zoqshcnv.exe");
  EXPECT_EQ(LastQshPath, AppPath);
  EXPECT_EQ(LastSavedPath, AppPath);
  EXPECT_EQ(LastSavedType, ".tga");
  // The list boxes give a folder without its final slash while AppPath ends in one, so the slash
  // is added before comparing.
  EXPECT_EQ(Ui().DirectoryListBox1->Directory() + "/", AppPath);
  EXPECT_EQ(Ui().FileListBox1->Directory() + "/", AppPath);
  EXPECT_EQ(MainForm->windowTitle(), kTitle);
  // Both buttons stay disabled until a picture has been loaded.
  EXPECT_FALSE(Ui().Button1->isEnabled());
  EXPECT_FALSE(Ui().Button2->isEnabled());
  EXPECT_EQ(Ui().ImageScrollBox1->ZoomMode(), imageview::zmFitWidth);
  EXPECT_EQ(MainForm->size(), QSize(536, 336));
  ASSERT_NE(ZoomView, nullptr);
  ASSERT_NE(AboutBox, nullptr);
  ASSERT_NE(DetailsDlg, nullptr);
  EXPECT_EQ(MainForm->SpawnApplication1->TimeOut, 5);
}

TEST_F(ViewerTest, TheZoomWindowsOuterSizeKeepsTheLimit) {
  Start();
  PlaceForms();
  ZoomView->show();
  // The limit applies to the window with its frame, so the client area starts out smaller than
  // this size.
  const QSize limit = ZoomWindowSize(ScreenSize());
  EXPECT_EQ(OuterSize(ZoomView), limit);
  EXPECT_EQ(ZoomView->frameGeometry().topLeft(), QPoint(0, 0));
  // The user may resize it afterwards; the limit is where it starts.
  ZoomView->resize(300, 200);
  EXPECT_EQ(ZoomView->size(), QSize(300, 200));
  // Never so small that the percentage's controls or the view are cut off.
  ZoomView->resize(1, 1);
  // The children are looked up by object name. A renamed one would come back null, which the
  // assertion below catches before the pointers are used.
  const QWidget* arrows = ZoomView->findChild<QWidget*>("ZoomUpDown");
  const QWidget* panel = ZoomView->findChild<QWidget*>("Panel1");
  const QWidget* view = ZoomView->findChild<QWidget*>("ImageScrollBox1");
  ASSERT_TRUE(arrows && panel && view);
  // The right edge of the arrows is mapped into the window's coordinates, so this holds whatever
  // panel they are nested in.
  EXPECT_GE(ZoomView->width(), arrows->mapTo(ZoomView, QPoint(arrows->width(), 0)).x());
  EXPECT_EQ(panel->height(), 33);
  EXPECT_GE(view->width(), view->minimumSizeHint().width());
  EXPECT_GE(view->height(), view->minimumSizeHint().height());
  ZoomView->hide();
}

TEST_F(ViewerTest, StartUpReadsTheThreeSettings) {
  ::mkdir((shots / "in").c_str(), 0755);
  // An empty value that is present differs from a missing settings file: the saved path stays
  // empty here, whereas without the file it becomes AppPath. The type is also taken as written,
  // with no dot added to png.
  WriteFile(app / "zoQSHvue.INI", "[StartUp]\nLast QSH Path=" + (shots / "in") +
                                      "\nLast Saved Path=\nLast Saved Type=png\n");
  Start();
  EXPECT_EQ(LastQshPath, shots / "in");
  EXPECT_EQ(LastSavedPath, "");
  EXPECT_EQ(LastSavedType, "png");
  EXPECT_EQ(Ui().DirectoryListBox1->Directory(), shots / "in");
}

TEST_F(ViewerTest, AnEmptyOrMissingRememberedFolderShowsTheProgramFolder) {
  WriteFile(app / "zoQSHvue.INI", "[StartUp]\nLast QSH Path=\n");
  Start();
  EXPECT_EQ(LastQshPath, "");  // kept as read, and written back so
  EXPECT_EQ(Ui().DirectoryListBox1->Directory() + "/", AppPath);
  // The first set of forms must be gone before Start runs again and creates them anew for the
  // second settings file.
  DestroyForms();

  WriteFile(app / "zoQSHvue.INI", "[StartUp]\nLast QSH Path=" + (shots / "gone") + "\n");
  messages.shown.clear();
  Start();
  // Where no converter could be written out, start-up reports that first. That message is taken
  // off so that the checks below see just the one about the folder.
  if (!platform::FileExists(TempCnv)) messages.shown.erase(messages.shown.begin());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "No such file or directory");
  EXPECT_EQ(messages.shown[0].caption, kTitle);
  EXPECT_EQ(Ui().DirectoryListBox1->Directory() + "/", AppPath);
}

TEST_F(ViewerTest, AConverterThatCannotBeWrittenIsReportedOnceAndStartUpGoesOn) {
  ::mkdir((app / "zoqshcnv.exe").c_str(), 0755);  // a folder where the file must go
  WriteFile(app / "zoQSHvue.INI", "[StartUp]\nLast Saved Type=bmp\n");
  Start();
  // The comparison is with the whole list, so a second report of the same failure would fail the
  // test too.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create file " + (app / "zoqshcnv.exe")});
  EXPECT_EQ(messages.shown[0].caption, kTitle);
  EXPECT_EQ(LastSavedType, "bmp");  // the settings were still read
  EXPECT_EQ(Ui().DirectoryListBox1->Directory() + "/", AppPath);
  // A later double-click ends in the conversion failure message.
  WriteFile(shots / "a.qsh", "qsh");
  messages.shown.clear();
  Open(shots.Path(), "a.qsh");
  EXPECT_EQ(Texts(), std::vector<std::string>{kFailed});
}

TEST_F(ViewerTest, ExtractResourceToFileRefusesAMissingResourceAndAFileInUse) {
  // Turns the outcome into text: the exception's message, or a fixed phrase when nothing was
  // thrown, so that refusals and success are compared in the same way.
  const auto message = [](const std::string& type, const std::string& name,
                          const std::string& file) {
    try {
      TMainForm::ExtractResourceToFile(type, name, file);
    } catch (const platform::Exception& e) {
      return e.Message();
    }
    return std::string("no exception");
  };
  // A missing resource gives the same message as a file that cannot be written, and it must not
  // leave an empty file behind.
  EXPECT_EQ(message("EXEFILE", "NOSUCHNAME", app / "x"), "Cannot create file " + (app / "x"));
  EXPECT_FALSE(Exists(app / "x"));
  if (std::string(ZQ_CONVERTER_EXE).empty()) return;
  // A program still running from the file keeps it busy: it cannot be replaced in place.
  const std::string busy = app / "busy";
  // A copy of sleep serves as the busy program, since the system refuses to open a running
  // executable for writing.
  ASSERT_EQ(platform::CopyFileWithDate("/bin/sleep", busy), 0);
  platform::TSpawnApplication running;
  running.FileName = busy;
  running.RunParameters = {"30"};
  ASSERT_TRUE(running.Execute());
  EXPECT_EQ(message("EXEFILE", "ZOQSHCNV", busy), "Cannot create file " + busy);
  // Cancel has ended and reaped the program by the time it returns, so the same call can succeed
  // on the next line without waiting.
  running.Cancel();
  EXPECT_EQ(message("EXEFILE", "ZOQSHCNV", busy), "no exception");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binaries.
  EXPECT_TRUE(ReadFile(busy) == ReadFile(ZQ_CONVERTER_EXE));
}

TEST_F(ViewerTest, TheConverterIsWrittenOutUnchangedAndRunnable) {
  Start();
  const std::string built = ZQ_CONVERTER_EXE;
  if (built.empty()) GTEST_SKIP() << "no converter target in this build";
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_TRUE(platform::FileExists(TempCnv));
  EXPECT_TRUE(ReadFile(TempCnv) == ReadFile(built));
  EXPECT_EQ(::access(TempCnv.c_str(), X_OK), 0);
  struct stat st;
  ASSERT_EQ(::stat(TempCnv.c_str(), &st), 0);
  // access() may be satisfied by another class's execute bit, for instance when run as root, so
  // the owner's bit is checked separately.
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

TEST_F(ViewerTest, OpeningPassesBothNamesWithoutAShellAndLoadsTheResult) {
  Start();
  // A stand-in converter: records its arguments and writes a small TGA as its output.
  const std::string args = app / "args";
  const std::string tga = app / "fixture.tga";
  {
    imageview::TImageScrollBox maker;
    // The picture is 3 x 2 and the marked pixel (2, 1) is its last column and row. Finding it
    // there again shows that the rows and columns were not mirrored on the way.
    maker.Graphic()->NewImage(3, 2, ifRgb24, nullptr, 0, 0);
    maker.Graphic()->SetPixels(2, 1, MakeRgb(1, 2, 3));
    maker.SaveToFile(tga);
  }
  // The script writes one argument per line, then copies the prepared TGA to its second argument,
  // which is where the viewer looks for the result.
  StandIn("printf '%s\\n' \"$@\" > '" + args + "'; cp '" + tga + "' \"$2\"");
  messages.shown.clear();
  // The name holds an apostrophe, quotes, spaces and a command substitution. A shell parsing it
  // would change or split it.
  const std::string name = "it's a \"shot\" $(x).qsh";
  WriteFile(shots / name, "qsh");
  Open(shots.Path(), name);
  ExpectIdleCursor();
  EXPECT_TRUE(messages.shown.empty());
  // Exactly two lines mean exactly two arguments, each unchanged.
  EXPECT_EQ(ReadFile(args), (shots / name) + "\n" + TempTga + "\n");
  EXPECT_EQ(QshName, shots / name);
  EXPECT_EQ(LastQshPath + "/", shots.Path());
  // The inner quotes of the name are not escaped here. That does no harm, because the program
  // receives its arguments separately and not by splitting this text.
  EXPECT_EQ(CnvOptions, " \"" + (shots / name) + "\" \"" + TempTga + "\"");
  EXPECT_EQ(Ui().ImageScrollBox1->FileName(), TempTga);
  EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Pixels(2, 1), MakeRgb(1, 2, 3));
  EXPECT_TRUE(Ui().Button1->isEnabled());
  EXPECT_TRUE(Ui().Button2->isEnabled());
}

TEST_F(ViewerTest, NamesTheConverterWouldRewriteGoThroughTheLink) {
  Start();
  const std::string args = app / "args";
  // The script records its first argument and writes no picture, so this test looks at the names
  // passed and not at what is shown.
  StandIn("printf '%s\\n' \"$1\" > '" + args + "'");
  for (const std::string& name : {std::string("shot.v2.qsh"), std::string("SHOT.QSH")}) {
    WriteFile(shots / name, "qsh");
    Open(shots.Path(), name);
    EXPECT_EQ(ReadFile(args), TempQsh + "\n") << name;
    // readlink() adds no terminating zero. The zeroed buffer and the size reduced by one make sure
    // that there is one.
    char target[4096] = {};
    ASSERT_GT(::readlink(TempQsh.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), shots / name);
    // The text still names the user's file, although the converter was handed the link.
    EXPECT_EQ(CnvOptions, " \"" + (shots / name) + "\" \"" + TempTga + "\"");
  }
  WriteFile(shots / "plain.qsh", "qsh");
  Open(shots.Path(), "plain.qsh");
  EXPECT_EQ(ReadFile(args), (shots / "plain.qsh") + "\n");
  EXPECT_FALSE(Exists(TempQsh));  // removed before each run
}

TEST_F(ViewerTest, OnlyTheViewersOwnLinkIsAWorkingFile) {
  // A screenshot of the user's that happens to have the link's name, in the program folder.
  WriteFile(app / "zoqsh2.qsh", "mine");
  Start();
  const std::string args = app / "args";
  StandIn("printf '%s\\n' \"$1\" > '" + args + "'");
  // A regular file with the link's name is listed. Being a link is what hides the working file,
  // not its name alone.
  EXPECT_EQ(Ui().FileListBox1->FileNames(), std::vector<std::string>{"zoqsh2.qsh"});
  Open(app.Path(), "zoqsh2.qsh");  // opened as it is, and not deleted first
  // TempQsh is this very path, so the argument alone cannot tell a direct opening from a link; the
  // contents checked next show that the file was not replaced.
  EXPECT_EQ(ReadFile(args), TempQsh + "\n");
  EXPECT_EQ(ReadFile(TempQsh), "mine");
  WriteFile(shots / "plain.qsh", "qsh");
  // Another opening runs the removal that comes before a conversion, and the close runs the final
  // clean-up. Both must spare the regular file.
  Open(shots.Path(), "plain.qsh");
  MainForm->close();
  EXPECT_EQ(ReadFile(app / "zoqsh2.qsh"), "mine");
}

TEST_F(ViewerTest, TheViewersLinkStaysOutOfTheFileList) {
  Start();
  StandIn("true");
  WriteFile(app / "mine.qsh", "qsh");
  WriteFile(shots / "shot.v2.qsh", "qsh");
  Open(shots.Path(), "shot.v2.qsh");
  struct stat st;
  // lstat() looks at the link itself, where stat() would follow it to the screenshot and report a
  // regular file.
  ASSERT_EQ(::lstat(TempQsh.c_str(), &st), 0);
  ASSERT_TRUE(S_ISLNK(st.st_mode));
  Ui().DirectoryListBox1->SetDirectory(AppPath);
  EXPECT_EQ(Ui().FileListBox1->FileNames(), std::vector<std::string>{"mine.qsh"});
  MainForm->close();
  EXPECT_FALSE(Exists(TempQsh));
}

TEST_F(ViewerTest, OnlyTheLeftButtonsDoubleClickOpens) {
  Start();
  StandIn("true");
  WriteFile(shots / "a.qsh", "qsh");
  Ui().DirectoryListBox1->SetDirectory(shots.Path());
  platform::TFileListBox* list = Ui().FileListBox1;
  // The file is selected beforehand, so a handler that ignored which button was pressed would have
  // something to open and be caught.
  ASSERT_TRUE(list->SelectFile("a.qsh"));
  // Item rectangles are in viewport coordinates, which is why the clicks go to the viewport and
  // not to the list.
  const QPoint at = list->visualItemRect(list->currentItem()).center();
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseDClick(list->viewport(), button, {}, at);
    EXPECT_FALSE(MainForm->SpawnApplication1->Running()) << button;
    EXPECT_EQ(QshName, "") << button;
  }
  Open(shots.Path(), "a.qsh");
  EXPECT_EQ(QshName, shots / "a.qsh");
}

TEST_F(ViewerTest, TheDriveBoxShowsTheVolumeOfTheFolderShown) {
  Start();
  platform::TDriveComboBox* drives = Ui().DriveComboBox1;
  platform::TDirectoryListBox* folders = Ui().DirectoryListBox1;
  EXPECT_EQ(drives->Drive(), platform::VolumeOf(drives->Volumes(), folders->Directory()));
  std::string other;
  // Keeps the last volume that is not the root and that this user can read and enter.
  for (const std::string& v : drives->Volumes())
    if (v != "/" && ::access(v.c_str(), R_OK | X_OK) == 0) other = v;
  if (other.empty()) GTEST_SKIP() << "only one volume is mounted";
  folders->SetDirectory(other);
  EXPECT_EQ(drives->Drive(), other);
  // Up to the root by the folder list, as the user does.
  ASSERT_EQ(folders->item(0)->text(), "/");
  folders->setCurrentRow(0);
  QTest::keyClick(folders, Qt::Key_Return);
  EXPECT_EQ(folders->Directory(), "/");
  EXPECT_EQ(drives->Drive(), "/");
}

TEST_F(ViewerTest, AMissingConverterFailsOnceWithTheCursorBack) {
  Start();
  ::unlink(TempCnv.c_str());
  WriteFile(shots / "a.qsh", "qsh");
  messages.shown.clear();
  // The message comes while the hourglass still shows; the cursor returns after it.
  std::vector<platform::TCursor> cursorAtMessage;
  // Setting a handler returns the one before it, so this call fetches the fixture's recorder. The
  // wrapper set next notes the cursor and passes the request on, which keeps messages.shown
  // filled.
  platform::MessageHandler recorder = platform::SetMessageHandler(nullptr);
  platform::SetMessageHandler([&](const platform::MessageRequest& r) {
    cursorAtMessage.push_back(platform::ScreenCursor());
    return recorder(r);
  });
  Open(shots.Path(), "a.qsh");
  // The wrapper refers to local variables of this test, so it must be replaced before they go out
  // of scope.
  platform::SetMessageHandler(recorder);
  EXPECT_EQ(cursorAtMessage, std::vector<platform::TCursor>{platform::crHourGlass});
  ExpectIdleCursor();
  ASSERT_EQ(Texts(), std::vector<std::string>{kFailed});
  EXPECT_EQ(messages.shown[0].kind, MsgKind::Information);
  EXPECT_EQ(messages.shown[0].caption, "Information");
  EXPECT_TRUE(Ui().ImageScrollBox1->Graphic()->Empty());
  EXPECT_FALSE(Ui().Button1->isEnabled());
}

TEST_F(ViewerTest, AConverterPastFiveSecondsIsEndedAndFailsOnce) {
  Start();
  // With exec, sleep takes the shell's place and process id, so ending that id ends the sleep
  // itself and leaves no child running.
  StandIn("exec sleep 60");
  WriteFile(shots / "a.qsh", "qsh");
  messages.shown.clear();
  DoubleClick(shots.Path(), "a.qsh");
  const pid_t pid = MainForm->SpawnApplication1->ProcessId();
  ASSERT_GT(pid, 0);
  // A second double-click while it runs is ignored entirely.
  WriteFile(shots / "b.qsh", "qsh");
  // The file was created after the folder was listed, so the list must be read again before it can
  // be double-clicked.
  Ui().FileListBox1->Update();
  DoubleClick(shots.Path(), "b.qsh");
  EXPECT_EQ(QshName, shots / "a.qsh");
  EXPECT_EQ(platform::ScreenCursor(), platform::crHourGlass);
  // The clock starts a little after the converter did, so the measured time can fall slightly
  // short of five seconds; the lower bound leaves room for that.
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(WaitForOutcome());
  // Five seconds, not five milliseconds or minutes.
  EXPECT_GE(timer.elapsed(), 4500);
  EXPECT_LE(timer.elapsed(), 6500);
  // Signal 0 sends nothing and just asks whether the process exists. A zombie would still answer
  // 0.
  EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
  ExpectIdleCursor();
  EXPECT_EQ(Texts(), std::vector<std::string>{kFailed});
  EXPECT_FALSE(Ui().Button1->isEnabled());
}

TEST_F(ViewerTest, ADamagedTgaIsReportedAndLeavesNoPicture) {
  Start();
  // The converter itself succeeds here and the load is what fails, so the report is the
  // exception's own and not the conversion failure message.
  StandIn("printf 'garbage' > \"$2\"");
  WriteFile(shots / "a.qsh", "qsh");
  messages.shown.clear();
  Open(shots.Path(), "a.qsh");
  ExpectIdleCursor();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, kTitle);  // the default exception report
  EXPECT_EQ(Ui().ImageScrollBox1->FileName(), "");
  EXPECT_FALSE(Ui().Button1->isEnabled());
  EXPECT_FALSE(Ui().Button2->isEnabled());
}

TEST_F(ViewerTest, DetailsShowTheSixValuesBeforeAndAfterAConversion) {
  Start();
  std::vector<QString> seen;
  int abouts = 0;
  // The handler stands in for a dialog's modal run. It is entered again while still running:
  // clicking Details in the About box opens the second dialog, whose labels are then read.
  platform::ModalHandler previous = platform::SetModalHandler([&](QDialog& form) {
    form.show();
    if (&form == AboutBox) {
      ++abouts;
      QTest::mouseClick(AboutBox->ui->Details, Qt::LeftButton);
    } else if (&form == DetailsDlg) {
      const auto& u = *DetailsDlg->ui;
      seen = {u.Label2->text(), u.Label4->text(), u.Label6->text(),
              u.Label7->text(), u.Label9->text(), u.Label11->text()};
    }
    form.hide();
    return int(QDialog::Accepted);
  });
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  QTest::mouseClick(Ui().Button3, Qt::LeftButton);
  EXPECT_EQ(abouts, 1);
  const bool haveConverter = platform::FileExists(TempCnv);
  // Before a conversion the last two values, the screenshot's name and the parameters, are empty.
  EXPECT_EQ(seen, (std::vector<QString>{q(AppPath), q(TempTga), q(TempCnv),
                                         haveConverter ? "tempCNV exists" : "tempCNV missing",
                                         "", ""}));
  StandIn("true");
  WriteFile(shots / "a.qsh", "qsh");
  Open(shots.Path(), "a.qsh");
  ::unlink(TempCnv.c_str());
  // The converter was deleted after the conversion, so the dialog must look for the file at each
  // opening and not remember what it found earlier.
  QTest::mouseClick(Ui().Button3, Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<QString>{q(AppPath), q(TempTga), q(TempCnv), "tempCNV missing",
                                         q(shots / "a.qsh"),
                                         q(" \"" + (shots / "a.qsh") + "\" \"" + TempTga + "\"")}));
  // The handler captures seen and abouts by reference, so the earlier one goes back before they
  // are destroyed.
  platform::SetModalHandler(previous);
}

TEST_F(ViewerTest, ClosingRemovesTheWorkingFilesAndWritesTheThreeKeys) {
  Start();
  StandIn("printf x > \"$2\"");
  WriteFile(shots / "a.qsh", "qsh");
  Open(shots.Path(), "a.qsh");  // leaves a (damaged) TempTga behind
  ASSERT_TRUE(Exists(TempTga));
  MainForm->close();
  EXPECT_FALSE(MainForm->isVisible());
  EXPECT_FALSE(Exists(app / "zoqshcnv.exe"));
  EXPECT_FALSE(Exists(app / "zoqsh2.tga"));
  // Paths are written as they are held: the opened folder without a final slash, the untouched
  // saved path with the one it got from AppPath.
  EXPECT_EQ(ReadFile(app / "zoQSHvue.INI"), "[StartUp]\nLast QSH Path=" +
                                                shots.Path().substr(0, shots.Path().size() - 1) +
                                                "\nLast Saved Path=" + app.Path() +
                                                "\nLast Saved Type=.tga\n");
}

TEST_F(ViewerTest, ClosingDuringAConversionEndsTheConverterAndDropsItsOutcome) {
  Start();
  // There is no exec here, so the shell waits for sleep and then writes. Ending the shell, whose
  // id is checked below, is what prevents the write.
  StandIn("sleep 1; printf x > \"$2\"");
  WriteFile(shots / "a.qsh", "qsh");
  DoubleClick(shots.Path(), "a.qsh");
  const pid_t pid = MainForm->SpawnApplication1->ProcessId();
  messages.shown.clear();
  MainForm->close();
  EXPECT_EQ(::kill(pid, 0), -1);
  ExpectIdleCursor();
  QTest::qWait(1500);  // past the moment the stand-in would have written
  EXPECT_FALSE(Exists(TempTga));  // nothing wrote it after the close
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ViewerTest, AFailedSettingsWriteIsReportedOnceAndTheFormStillCloses) {
  Start();
  ::mkdir((app / "zoQSHvue.INI").c_str(), 0755);  // cannot be replaced by a file
  messages.shown.clear();
  MainForm->close();
  EXPECT_FALSE(MainForm->isVisible());
  // The settings path is a folder, so writing fails. The close must still go on to remove the
  // converter, as checked below.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to write to " + (app / "zoQSHvue.INI")});
  EXPECT_FALSE(Exists(app / "zoqshcnv.exe"));
}

TEST_F(ViewerTest, ASecondViewerInTheSameFolderIsToldAndStops) {
  platform::TFolderLock first, second;
  ASSERT_TRUE(ClaimProgramFolder(first));
  EXPECT_TRUE(messages.shown.empty());
  // Both locks live in one process, so the refusal depends on the claim belonging to the lock
  // object and not to the process.
  EXPECT_FALSE(ClaimProgramFolder(second));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, kTitle);
  EXPECT_EQ(messages.shown[0].text, "VRX QSH file Viewer is already running from this folder.");
  // Once the first claim is released, the same second object can take the folder; its earlier
  // refusal leaves it usable.
  first.Unlock();
  EXPECT_TRUE(ClaimProgramFolder(second));
}
