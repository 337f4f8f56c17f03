// SpawnApplication.h: the spawn component TSpawnApplication, which starts a program, waits for
// it on a worker thread with a time-out, and reports one outcome on the user-interface thread.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class TSpawnApplication : public QObject {
  Q_OBJECT

 public:
  explicit TSpawnApplication(QObject* parent = nullptr);
  ~TSpawnApplication() override;  // ends and reaps a program still running

  // The program to start, by its path (no search along PATH); it is also its argv[0].
  std::string FileName;
  // Its parameters, one per argument. They reach the program as they are: no shell sees them,
  // so no character of a name can change what runs or where it writes.
  std::vector<std::string> RunParameters;
  // The longest wait in seconds; 0 or less waits without limit.
  int TimeOut = 0;

  // Starts FileName with its standard input and output on /dev/null, in the current folder, and
  // returns at once. Exactly one of OnCompleted, OnTimeOut and OnSpawnError follows for each run,
  // always later, from the event loop of the thread this object lives in; a start that fails is
  // OnSpawnError with the system's error code. After a time-out the program is ended and reaped
  // before OnTimeOut. Answers false, and starts nothing, while an earlier run has not delivered
  // its outcome yet.
  bool Execute();
  // True from Execute until the run's outcome is raised.
  bool Running() const { return running_; }
  // Ends and reaps a running program and stops its wait; that run raises no outcome.
  void Cancel();
  // The process of the current run (0 when none): for tests and diagnosis.
  pid_t ProcessId() const { return pid_; }

 signals:
  void OnCompleted(QObject* Sender);
  void OnTimeOut(QObject* Sender);
  void OnSpawnError(QObject* Sender, int Error);

 private:
  enum class Outcome { Completed, TimeOut, SpawnError, Cancelled };
  void Deliver(unsigned run, Outcome outcome, int error);
  void Wait(unsigned run, pid_t pid, int pidfd, int cancelfd, int timeoutMs);
  void JoinWorker();

  bool running_ = false;
  unsigned run_ = 0;
  pid_t pid_ = 0;
  int cancelFd_ = -1;  // an eventfd that ends the worker's wait
  std::thread worker_;
};

}  // namespace platform
