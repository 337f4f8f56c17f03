// Timer.cpp: TTimer over QTimer. The QTimer is made only when the timer is to run, so objects
// that own a disabled timer need no event loop.
#include "Timer.h"

#include <QCoreApplication>
#include <QTimer>

#include "AppException.h"

namespace platform {

TTimer::TTimer() = default;
TTimer::~TTimer() = default;

void TTimer::SetInterval(uint32_t Milliseconds) {
  if (interval_ == Milliseconds) return;
  interval_ = Milliseconds;
  Update();
}

void TTimer::SetEnabled(bool Value) {
  if (enabled_ == Value) return;
  enabled_ = Value;
  Update();
}

void TTimer::Tick() {
  if (OnTimer) OnTimer();
}

// Nothing may be thrown into Qt's event loop: an error of a tick handler gets the framework's
// default report and the loop goes on.
void TTimer::TickFromEventLoop() {
  RunHandler([this] { Tick(); });
}

void TTimer::Update() {
  const bool run = enabled_ && interval_ > 0 && OnTimer != nullptr;
  if (!run) {
    if (timer_) timer_->stop();
    return;
  }
  if (QCoreApplication::instance() == nullptr) return;  // no event loop to tick in
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { TickFromEventLoop(); });
  }
  timer_->start(static_cast<int>(interval_));
}

}  // namespace platform
