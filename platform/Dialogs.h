// Dialogs.h: the one seam through which message boxes, the save dialog and modal forms are shown,
// so that tests can answer them and read what they said.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QDialog;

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

}  // namespace platform
