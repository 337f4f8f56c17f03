// Dialogs.cpp: message boxes, modal forms and the save dialog through replaceable handlers, real Qt
// dialogs otherwise.
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <mutex>
#include <sstream>

#include "FileRoutines.h"

namespace platform {
namespace {

// One mutex guards both the message handler and the modal handler.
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
  // Widgets need a full QApplication, so a QGuiApplication alone also takes this early way out.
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
  // Whatever ends the box other than the Yes button counts as No.
  return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace

MsgResult ShowMessage(const MessageRequest& request) {
  MessageHandler handler;
  {
    // The handler is copied under the lock and called after its release. The mutex is not
    // recursive, so a handler that shows another box or installs a handler would otherwise
    // deadlock. The copy also keeps the function alive if it is replaced during the call.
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
  // The handler captures this, so the recorder must stay at its address for as long as the handler
  // is installed.
  previous_ = SetMessageHandler([this](const MessageRequest& r) {
    shown.push_back(r);
    if (!answers.empty()) {
      MsgResult a = answers.front();
      // Queued answers are not checked against the buttons: a Yes queued for an Ok box is returned
      // as it is.
      answers.erase(answers.begin());
      return a;
    }
    return r.buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
  });
}

// Puts back what was installed at construction, so nested recorders must end in reverse order;
// otherwise a handler pointing to a dead recorder would come back.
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

std::vector<std::string> TSaveDialog::NameFilters() const {
  std::vector<std::string> out;
  std::stringstream in(Filter);
  std::string shown, pattern;
  while (std::getline(in, shown, '|')) {
    // At the end of the text getline can fail without touching pattern, which would still hold the
    // previous pair's value. With the clear, "A|*.a|B" gives "A (*.a)" and "B ()".
    if (!std::getline(in, pattern, '|')) pattern.clear();
    // Qt takes a filter's patterns from its last parentheses.
    out.push_back(shown + " (" + pattern + ")");
  }
  return out;
}

bool TSaveDialog::Execute() {
  QFileDialog dialog(Owner);
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const std::string& f : NameFilters()) filters << QString::fromLocal8Bit(f.c_str());
  dialog.setNameFilters(filters);
  // FilterIndex counts from 1 and the list from 0, so 2 selects the entry at position 1.
  if (!filters.isEmpty())
    dialog.selectNameFilter(filters.value(FilterIndex >= 1 && FilterIndex <= filters.size()
                                              ? FilterIndex - 1
                                              : 0));
  if (!InitialDir.empty()) dialog.setDirectory(QFile::decodeName(InitialDir.c_str()));
  dialog.selectFile(QFile::decodeName(FileName.c_str()));

  // FileName and FilterIndex are written only below this point, so Cancel leaves both as the
  // caller set them.
  if (ShowModal(dialog) != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  std::string name = QFile::encodeName(chosen.front()).toStdString();
  // The lookup is by text, so of two identical filters the first is reported. With no match, as
  // when Filter is empty, FilterIndex keeps its value.
  const int index = filters.indexOf(dialog.selectedNameFilter());
  FilterIndex = index >= 0 ? index + 1 : FilterIndex;
  // The suffix is added here, not by the dialog's own default suffix, whose rule differs.
  std::string ext = DefaultExt;
  // With DefaultExt ".tga", a chosen "/d/pic" becomes "/d/pic.tga". Just one leading dot is
  // dropped.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (!ext.empty() && !HasExtension(name)) name += "." + ext;
  FileName = name;
  return true;
}

}  // namespace platform
