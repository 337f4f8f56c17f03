// Unit4.h: the Details dialog TDetailsDlg: the working paths and the last converter parameters.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TDetailsDlg;
}

class TDetailsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TDetailsDlg(QWidget* parent = nullptr);
  ~TDetailsDlg() override;

  std::unique_ptr<Ui::TDetailsDlg> ui;

 public slots:
  void FormActivate();

 protected:
  // Window managers activate windows late or not at all; the values are refreshed each time the
  // dialog is shown, and again when it is activated.
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
};

extern TDetailsDlg* DetailsDlg;
