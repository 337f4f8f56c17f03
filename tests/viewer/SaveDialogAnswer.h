// SaveDialogAnswer.h: answers the real save dialog through the modal seam as a person does (the
// name put into the file-name field, then Return; or Escape), and records what it showed.
#pragma once

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"

// What the save dialog showed when it opened.
struct SaveDialogSeen {
  std::string folder;    // the folder it opened in
  std::string nameText;  // the file-name field's text
  QString filter;        // the chosen filter
  QStringList filters;
  bool nameHasFocus = false;
  bool ownWindow = false;
  bool native = true;
  bool confirmsOverwrite = true;
};

class SaveDialogAnswer {
 public:
  // Typed: what goes into the file-name field before Return; empty presses Escape (Cancel).
  explicit SaveDialogAnswer(std::string Typed = std::string()) : typed(std::move(Typed)) {
    previous_ = platform::SetModalHandler([this](QDialog& form) { return Answer(form); });
  }
  ~SaveDialogAnswer() { platform::SetModalHandler(previous_); }
  SaveDialogAnswer(const SaveDialogAnswer&) = delete;
  SaveDialogAnswer& operator=(const SaveDialogAnswer&) = delete;

  std::string typed;
  std::vector<SaveDialogSeen> seen;
  // Called with the shown dialog before it is answered.
  std::function<void(QFileDialog&)> inspect;

 private:
  int Answer(QDialog& form) {
    auto* dialog = qobject_cast<QFileDialog*>(&form);
    if (dialog == nullptr) return previous_ ? previous_(form) : int(QDialog::Rejected);
    dialog->show();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    SaveDialogSeen s;
    s.folder = QFile::encodeName(dialog->directory().absolutePath()).toStdString();
    s.nameText = edit != nullptr ? edit->text().toStdString() : std::string();
    s.filter = dialog->selectedNameFilter();
    s.filters = dialog->nameFilters();
    s.nameHasFocus = edit != nullptr && dialog->focusWidget() == edit;
    s.ownWindow = dialog->isWindow();
    s.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    s.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.push_back(s);
    if (inspect) inspect(*dialog);
    if (typed.empty() || edit == nullptr) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      // Set rather than typed key by key: the completer's popup would take the Return.
      edit->setText(QFile::decodeName(typed.c_str()));
      QTest::keyClick(edit, Qt::Key_Return);
    }
    const int result = dialog->result();
    dialog->hide();
    return result;
  }

  platform::ModalHandler previous_;
};
