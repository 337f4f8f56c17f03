// Timer.h: the class library's timer: an interval in milliseconds, an enabled flag and a tick
// handler, ticking through the event loop of the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace platform {

class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t Milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  // The tick handler; a timer without one never runs.
  std::function<void()> OnTimer;

  // Runs the tick handler as the event loop would (tests step animations with it).
  void Tick();

 private:
  void Update();
  void TickFromEventLoop();
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  std::unique_ptr<QTimer> timer_;  // made only when the timer first runs
};

}  // namespace platform
