// AppException.h: the application's title and its default exception report, and the wrapper
// every event handler runs in, so that no exception ever leaves a Qt slot or event.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// The application's title: the caption of the plain message box and of the exception report.
// Kept apart from Qt's display name so that captions stay exactly this text.
void SetApplicationTitle(const std::string& Title);
std::string ApplicationTitle();

// The default exception report: a modal box captioned with the application's title, showing the
// exception's message, with one OK button (through the message seam, Dialogs.h).
void ShowException(const std::exception& E);

// Runs Handler; an exception that leaves it is shown by the default report and the rest of the
// handler is skipped. Answers true when the handler ran to its end.
template <class F>
bool RunHandler(F&& Handler) noexcept {
  try {
    std::forward<F>(Handler)();
    return true;
  } catch (const std::exception& e) {
    try {
      ShowException(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      ShowException(std::runtime_error("Unknown exception"));
    } catch (...) {
    }
  }
  return false;
}

}  // namespace platform
