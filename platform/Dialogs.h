// Dialogs.h: the one seam through which message boxes, the save dialog and modal forms are shown,
// so that tests can answer them and read what they said.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace platform {

enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

// Which framework box it stands for; the caption is what the user sees.
enum class MsgKind { Plain, Information, Confirm, Warning, Error };

struct MessageRequest {
  MsgKind kind = MsgKind::Plain;
  std::string caption;
  std::string text;
  MsgButtons buttons = MsgButtons::Ok;
};

using MessageHandler = std::function<MsgResult(const MessageRequest&)>;

// Shows a modal box and answers the button the user pressed. With a handler installed (tests),
// the handler answers instead and nothing is shown. Without a handler and without a running
// QApplication, nothing can be shown: the box answers Ok (or No for a Yes/No question).
MsgResult ShowMessage(const MessageRequest& request);
MsgResult ShowMessage(MsgKind kind, const std::string& caption, const std::string& text,
                      MsgButtons buttons = MsgButtons::Ok);

// Installs a handler (an empty function removes it) and answers the one it replaced.
MessageHandler SetMessageHandler(MessageHandler handler);

// A test helper: records every box and answers from a queue (Ok / Yes when the queue is empty).
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<MessageRequest> shown;
  std::vector<MsgResult> answers;  // taken from the front

 private:
  MessageHandler previous_;
};

// Modal forms. ShowModal shows Form modally and answers its result code (QDialog::exec). With a
// handler installed (tests), the handler gets the form instead and answers for it; it may show
// the form, read it and press its buttons.
using ModalHandler = std::function<int(QDialog& Form)>;
int ShowModal(QDialog& Form);
ModalHandler SetModalHandler(ModalHandler handler);

// The save dialog: Qt's own file dialog (not the desktop's, which would ignore the settings
// below), resizable, in save mode, shown through ShowModal so that tests get the real dialog to
// answer. It does not ask about existing files itself: its owner does.
class TSaveDialog {
 public:
  // In: the name offered in the file-name field. Out, after Execute answered true: the chosen
  // file as a full path.
  std::string FileName;
  // Appended, after a '.', to a chosen name with no '.' in its last component; a leading dot of
  // its own is dropped (".tga" acts as "tga"); empty appends nothing. The chosen filter does not
  // change it.
  std::string DefaultExt;
  // "Shown|Pattern|Shown|Pattern...": each pair is listed as "Shown (Pattern)", matched without
  // regard to case.
  std::string Filter;
  // The chosen filter, from 1; an index outside the list chooses the first.
  int FilterIndex = 1;
  // The folder the dialog opens in.
  std::string InitialDir;
  QWidget* Owner = nullptr;

  // Shows the dialog modally; true when a name was confirmed, false on Cancel.
  bool Execute();
  // The Qt dialog's filter texts for Filter, in order.
  std::vector<std::string> NameFilters() const;
};

}  // namespace platform
