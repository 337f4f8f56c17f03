// Unit2.h: the zoom window TZoomView: the current screenshot again at a percentage of its own,
// and a region grabbed from it.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TZoomView;
}

class TZoomView : public QDialog {
  Q_OBJECT

 public:
  explicit TZoomView(QWidget* parent = nullptr);
  ~TZoomView() override;

  std::unique_ptr<Ui::TZoomView> ui;
};

extern TZoomView* ZoomView;
