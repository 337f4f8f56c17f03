// The test executable that runs under an X server of its own: it starts Xvfb on a free display
// (the server tells which once it is ready), runs the tests on Qt's X11 platform against it and
// ends the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ImagingUnits.h"

extern char** environ;

namespace {

class XServer {
 public:
  // Starts Xvfb and waits, at most TimeoutMs, until it reports its display number.
  bool Start(int TimeoutMs, std::string& Error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Error, "pipe");
    // Only the writing end goes to the server.
    ::fcntl(fds[1], F_SETFD, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr,
                                       const_cast<char* const*>(argv), environ);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      pid_ = -1;
      return Fail(Error, "Xvfb cannot be started (is it installed? scripts/install-deps.sh)");
    }
    std::string number;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      const int left = TimeoutMs - static_cast<int>(clock.elapsed());
      if (left <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char c;
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;  // the end of the number, or a server that ended
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
      Stop();
      return Fail(Error, "Xvfb did not report a display");
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (clock.elapsed() > 5000) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      ::usleep(10000);
    }
    pid_ = -1;
  }

  const std::string& Display() const { return display_; }

 private:
  static bool Fail(std::string& Error, const char* What) {
    Error = What;
    return false;
  }
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  XServer server;
  std::string error;
  if (!server.Start(20000, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  int result = 1;
  {
    QApplication app(argc, argv);
    InitializeImagingUnits();
    result = RUN_ALL_TESTS();
    FinalizeImagingUnits();
  }
  server.Stop();
  return result;
}
