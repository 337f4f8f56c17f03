// Unit3.h: the About box TAboutBox, with the way to the Details dialog.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutBox;
}

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  ~TAboutBox() override;

  std::unique_ptr<Ui::TAboutBox> ui;

 public slots:
  void DetailsClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TAboutBox* AboutBox;
