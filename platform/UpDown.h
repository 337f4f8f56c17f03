// UpDown.h: the up-down control TUpDown: a pair of arrows beside an edit that step the whole
// number in the edit between Min and Max and write the result back into it.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace platform {

// The control steps from the number currently in its associated edit when that text is a whole
// number between Min and Max, otherwise from Position; the result becomes Position and the
// edit's text (so the edit's change handler runs as for typing). Without Wrap a step stops at
// Min and Max. The arrow keys step too, in the control and in the associated edit.
class TUpDown : public QWidget {
  Q_OBJECT
  // Set by form definitions (uic calls the setters).
  Q_PROPERTY(int Min READ Min WRITE setMin)
  Q_PROPERTY(int Max READ Max WRITE setMax)
  Q_PROPERTY(int Position READ Position WRITE setPosition)
  Q_PROPERTY(bool Wrap READ Wrap WRITE setWrap)

 public:
  explicit TUpDown(QWidget* parent = nullptr);
  ~TUpDown() override;

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  bool Wrap() const { return wrap_; }
  void setMin(int v) { min_ = v; }
  void setMax(int v) { max_ = v; }
  // Sets the position without touching the edit.
  void setPosition(int v) { position_ = v; }
  void setWrap(bool v) { wrap_ = v; }

  QLineEdit* Associate() const { return associate_; }
  void SetAssociate(QLineEdit* Edit);

  // One step up (+1) or down (-1), as a click on an arrow.
  void Step(int Direction);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Steps for the up and down arrow keys; false for any other key.
  bool StepForKey(int Key);

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool wrap_ = false;
  QPointer<QLineEdit> associate_;  // a sibling, which may go first
  QObject* filtered_ = nullptr;     // the same edit, only to be compared, also while it goes
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

// Reads Text as a whole number: an optional '+' or '-', then decimal digits only (leading zeros
// allowed, no blanks). A number beyond the range of int is still a whole number: it is answered
// as INT_MAX or INT_MIN, which no range check lets through.
bool ParseWholeNumber(const QString& Text, int& Value);

}  // namespace platform
