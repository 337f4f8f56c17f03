// SpawnApplication.cpp: posix_spawn, a pidfd wait with a time-out on a worker thread, and the
// outcome handed back through a queued call.
#include "SpawnApplication.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMetaObject>
#include <cerrno>

// Runs one child process at a time and turns its end into a single signal. Execute spawns the
// program and hands its pid and descriptors to a worker thread, which polls for exit, cancellation
// or time-out, reaps the child and queues Deliver back to the object's thread. The run number ties
// each queued call to its run, so Deliver drops one that Cancel has overtaken. The worker never
// touches the members, so they need no lock.
extern char** environ;

namespace platform {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TSpawnApplication::TSpawnApplication(QObject* parent) : QObject(parent) {}

TSpawnApplication::~TSpawnApplication() { Cancel(); }

// The join comes before the close because the worker may still be polling this eventfd. With no
// worker and no descriptor it does nothing, so repeated calls are harmless.
void TSpawnApplication::JoinWorker() {
  if (worker_.joinable()) worker_.join();
  if (cancelFd_ >= 0) ::close(cancelFd_);
  cancelFd_ = -1;
}

bool TSpawnApplication::Execute() {
  if (running_) return false;
  JoinWorker();
  running_ = true;
  const unsigned run = ++run_;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty mask, whatever the viewer set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers refer to the strings' own buffers, which stay unchanged until posix_spawn
  // returns; the closing nullptr ends the list.
  std::vector<char*> argv;
  argv.push_back(FileName.data());
  for (std::string& p : RunParameters) argv.push_back(p.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int err = FileName.empty()
                      ? ENOENT
                      : ::posix_spawn(&pid, FileName.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    // Queued even though this is already the object's thread, so the signal comes after Execute
    // has returned; running_ stays true until then.
    QMetaObject::invokeMethod(
        this, [this, run, err]() { Deliver(run, Outcome::SpawnError, err); },
        Qt::QueuedConnection);
    return true;
  }
  pid_ = pid;
  const int pidfd = PidfdOpen(pid);
  cancelFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (pidfd < 0 || cancelFd_ < 0) {
    // Cannot wait for it: end it now rather than leave it running unwatched.
    const int e = errno;
    if (pidfd >= 0) ::close(pidfd);
    ::kill(pid, SIGKILL);
    Reap(pid);
    pid_ = 0;
    QMetaObject::invokeMethod(
        this, [this, run, e]() { Deliver(run, Outcome::SpawnError, e); }, Qt::QueuedConnection);
    return true;
  }
  // A TimeOut of 5 becomes 5000 ms; 0 or less becomes -1, which poll takes as no limit.
  const int timeoutMs = TimeOut > 0 ? TimeOut * 1000 : -1;
  worker_ = std::thread(&TSpawnApplication::Wait, this, run, pid, pidfd, cancelFd_, timeoutMs);
  return true;
}

// The worker: touches nothing but the process, its two descriptors and the queued call.
void TSpawnApplication::Wait(unsigned run, pid_t pid, int pidfd, int cancelfd, int timeoutMs) {
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {cancelfd, POLLIN, 0}};
  int n;
  do {
    n = ::poll(fds, 2, timeoutMs);
  } while (n < 0 && errno == EINTR);
  Outcome outcome;
  int error = 0;
  if (n < 0) {
    error = errno;
    outcome = Outcome::SpawnError;
  } else if (n > 0 && (fds[1].revents & POLLIN) != 0) {
    // Tested before the exit, so cancellation wins when both descriptors are ready.
    outcome = Outcome::Cancelled;
  } else if (n > 0) {
    outcome = Outcome::Completed;
  } else {
    outcome = Outcome::TimeOut;
  }
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  if (outcome != Outcome::Completed) ::kill(pid, SIGKILL);
  Reap(pid);
  ::close(pidfd);
  if (outcome == Outcome::Cancelled) return;
  QMetaObject::invokeMethod(
      this, [this, run, outcome, error]() { Deliver(run, outcome, error); }, Qt::QueuedConnection);
}

void TSpawnApplication::Deliver(unsigned run, Outcome outcome, int error) {
  if (run != run_ || !running_) return;  // a cancelled run
  JoinWorker();
  // State is reset before the signal, so a handler can call Execute again.
  running_ = false;
  pid_ = 0;
  switch (outcome) {
    case Outcome::Completed: emit OnCompleted(this); break;
    case Outcome::TimeOut: emit OnTimeOut(this); break;
    case Outcome::SpawnError: emit OnSpawnError(this, static_cast<int>(static_cast<uint16_t>(error))); break;
    case Outcome::Cancelled: break;
  }
}

void TSpawnApplication::Cancel() {
  if (cancelFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(cancelFd_, &one, sizeof one);
  }
  JoinWorker();
  running_ = false;
  pid_ = 0;
  // Makes an already queued outcome stale: if run 1 has queued its Deliver, run_ becomes 2 and
  // that call returns at once.
  ++run_;
}

}  // namespace platform
