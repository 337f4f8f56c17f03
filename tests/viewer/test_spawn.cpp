// The spawn component: one outcome per run, delivered later on this thread; arguments passed
// as they are; a program past its time-out ended and reaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "SpawnApplication.h"
#include "TempFolder.h"

using platform::TSpawnApplication;

namespace {

struct Outcomes {
  explicit Outcomes(TSpawnApplication& s)
      : completed(&s, &TSpawnApplication::OnCompleted),
        timeOut(&s, &TSpawnApplication::OnTimeOut),
        spawnError(&s, &TSpawnApplication::OnSpawnError) {}
  int Total() const { return completed.count() + timeOut.count() + spawnError.count(); }
  // Waits for the first outcome, then a little longer for any second one that must not come.
  bool WaitOne(int ms) {
    for (int waited = 0; Total() == 0 && waited < ms; waited += 10) QTest::qWait(10);
    QTest::qWait(50);
    return Total() == 1;
  }
  QSignalSpy completed, timeOut, spawnError;
};

std::string Script(const TempFolder& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(SpawnApplication, CompletedOnceAndArgumentsReachTheProgramAsTheyAre) {
  TempFolder dir;
  TSpawnApplication spawn;
  spawn.FileName = Script(dir, "echo args", "printf '%s|' \"$0\" \"$@\" > \"$2\"; echo noise");
  const std::string tricky = "a \"quoted\" name; $(touch " + (dir / "pwned") + ") `x` *.qsh";
  spawn.RunParameters = {tricky, dir / "out.txt"};
  spawn.TimeOut = 5;
  Outcomes outcomes(spawn);
  ASSERT_TRUE(spawn.Execute());
  EXPECT_TRUE(spawn.Running());
  EXPECT_FALSE(spawn.Execute());  // one run at a time
  EXPECT_EQ(outcomes.Total(), 0);  // never raised from inside Execute
  ASSERT_TRUE(outcomes.WaitOne(5000));
  EXPECT_EQ(outcomes.completed.count(), 1);
  EXPECT_FALSE(spawn.Running());
  EXPECT_EQ(ReadFile(dir / "out.txt"), spawn.FileName + "|" + tricky + "|" + (dir / "out.txt") + "|");
  EXPECT_FALSE(Exists(dir / "pwned"));
}

TEST(SpawnApplication, AStartThatFailsIsOneSpawnErrorDeliveredLater) {
  TempFolder dir;
  WriteFile(dir / "not executable", "#!/bin/sh\n");
  for (const std::string& program : {dir / "missing", dir / "not executable", std::string()}) {
    TSpawnApplication spawn;
    spawn.FileName = program;
    spawn.TimeOut = 5;
    Outcomes outcomes(spawn);
    ASSERT_TRUE(spawn.Execute());
    EXPECT_EQ(outcomes.Total(), 0);
    ASSERT_TRUE(outcomes.WaitOne(2000)) << program;
    EXPECT_EQ(outcomes.spawnError.count(), 1) << program;
    EXPECT_NE(outcomes.spawnError.front().at(1).toInt(), 0);
  }
}

TEST(SpawnApplication, ATimeOutEndsAndReapsTheProgram) {
  TempFolder dir;
  TSpawnApplication spawn;
  spawn.FileName = Script(dir, "slow", "exec sleep 30");
  spawn.TimeOut = 1;
  Outcomes outcomes(spawn);
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(spawn.Execute());
  const pid_t pid = spawn.ProcessId();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(outcomes.WaitOne(4000));
  EXPECT_EQ(outcomes.timeOut.count(), 1);
  // One second, not one millisecond or minute (WaitOne adds its 50 ms).
  EXPECT_GE(timer.elapsed(), 950);
  EXPECT_LE(timer.elapsed(), 2100);
  // Reaped: the process id no longer names a process (not even a zombie).
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // The component is free for the next run.
  spawn.FileName = "/bin/true";
  Outcomes next(spawn);
  ASSERT_TRUE(spawn.Execute());
  ASSERT_TRUE(next.WaitOne(2000));
  EXPECT_EQ(next.completed.count(), 1);
}

TEST(SpawnApplication, CancelEndsTheProgramAndDropsItsOutcome) {
  TempFolder dir;
  TSpawnApplication spawn;
  spawn.FileName = Script(dir, "slow", "exec sleep 30");
  spawn.TimeOut = 0;  // no limit
  Outcomes outcomes(spawn);
  ASSERT_TRUE(spawn.Execute());
  const pid_t pid = spawn.ProcessId();
  QTest::qWait(50);
  spawn.Cancel();
  EXPECT_FALSE(spawn.Running());
  EXPECT_EQ(::kill(pid, 0), -1);
  QTest::qWait(100);
  EXPECT_EQ(outcomes.Total(), 0);
}
