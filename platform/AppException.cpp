// AppException.cpp: the title and the default exception report.
#include "AppException.h"

#include <mutex>
#include <new>

#include "Dialogs.h"
#include "SysUtils.h"

namespace platform {
namespace {
// A function-local static is built on first use, so calls made while other globals are being
// constructed still find it ready.
std::mutex& TitleMutex() {
  static std::mutex m;
  return m;
}
std::string& Title() {
  static std::string t;
  return t;
}
}  // namespace

void SetApplicationTitle(const std::string& T) {
  std::lock_guard<std::mutex> lock(TitleMutex());
  Title() = T;
}

std::string ApplicationTitle() {
  std::lock_guard<std::mutex> lock(TitleMutex());
  return Title();
}

void ShowException(const std::exception& E) {
  std::string text;
  // A platform Exception supplies its own Message(); bad_alloc gets a fixed text because the
  // wording of its what() depends on the C++ library.
  if (const auto* e = dynamic_cast<const Exception*>(&E))
    text = e->Message();
  else if (dynamic_cast<const std::bad_alloc*>(&E) != nullptr)
    text = "Out of memory";
  else
    text = E.what();
  ShowMessage(MsgKind::Plain, ApplicationTitle(), text, MsgButtons::Ok);
}

}  // namespace platform
