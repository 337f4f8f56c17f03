// Dialogs.cpp: message boxes through one replaceable handler, real Qt boxes otherwise.
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <mutex>

namespace platform {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

MessageHandler& Handler() {
  static MessageHandler h;
  return h;
}

MsgResult ShowWithQt(const MessageRequest& r) {
  const bool yesNo = r.buttons == MsgButtons::YesNo;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return yesNo ? MsgResult::No : MsgResult::Ok;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (r.kind) {
    case MsgKind::Plain: icon = QMessageBox::NoIcon; break;
    case MsgKind::Information: icon = QMessageBox::Information; break;
    case MsgKind::Confirm: icon = QMessageBox::Question; break;
    case MsgKind::Warning: icon = QMessageBox::Warning; break;
    case MsgKind::Error: icon = QMessageBox::Critical; break;
  }
  QMessageBox box(icon, QString::fromLocal8Bit(r.caption.c_str()),
                  QString::fromLocal8Bit(r.text.c_str()),
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
  const int answer = box.exec();
  if (!yesNo) return MsgResult::Ok;
  return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace

MsgResult ShowMessage(const MessageRequest& request) {
  MessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) return handler(request);
  return ShowWithQt(request);
}

MsgResult ShowMessage(MsgKind kind, const std::string& caption, const std::string& text,
                      MsgButtons buttons) {
  return ShowMessage(MessageRequest{kind, caption, text, buttons});
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  MessageHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

MessageRecorder::MessageRecorder() {
  previous_ = SetMessageHandler([this](const MessageRequest& r) {
    shown.push_back(r);
    if (!answers.empty()) {
      MsgResult a = answers.front();
      answers.erase(answers.begin());
      return a;
    }
    return r.buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
  });
}

MessageRecorder::~MessageRecorder() { SetMessageHandler(std::move(previous_)); }

namespace {
ModalHandler& Modal() {
  static ModalHandler h;
  return h;
}
}  // namespace

int ShowModal(QDialog& Form) {
  ModalHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = Modal();
  }
  if (handler) return handler(Form);
  return Form.exec();
}

ModalHandler SetModalHandler(ModalHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  ModalHandler old = std::move(Modal());
  Modal() = std::move(handler);
  return old;
}

}  // namespace platform
