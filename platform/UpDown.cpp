// UpDown.cpp: TUpDown: two arrow buttons over the associated edit's number.
#include "UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace platform {

// Steps a whole number kept in two places, position_ and the associated edit's text. Arrow clicks
// and the up and down keys, pressed here or caught in the edit by the event filter, all end in
// Step. Step asks ParseWholeNumber for a starting value, applies the limits and stores the result
// in both places.
bool ParseWholeNumber(const QString& Text, int& Value) {
  int i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'+' || Text[i] == u'-')) negative = Text[i++] == u'-';
  // Empty text or a lone sign fails here and leaves Value unchanged.
  if (i == Text.size()) return false;
  long long v = 0;
  for (; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    if (v <= INT_MAX) v = v * 10 + (c - u'0');  // past INT_MAX the value no longer matters
  }
  if (negative) v = -v;
  // "-2147483648" accumulates to 2147483648, one past INT_MAX, and still comes out exactly as
  // INT_MIN because the sign is applied before the clamp.
  Value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setObjectName("Up");
  down_->setObjectName("Down");
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    // A click must not take the focus away from the edit.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

TUpDown::~TUpDown() {
  if (associate_ != nullptr) associate_->removeEventFilter(this);
}

void TUpDown::SetAssociate(QLineEdit* Edit) {
  if (associate_ != nullptr) associate_->removeEventFilter(this);
  associate_ = Edit;
  filtered_ = Edit;
  if (associate_ != nullptr) associate_->installEventFilter(this);
}

void TUpDown::Step(int Direction) {
  int from = position_;
  int typed = 0;
  if (associate_ != nullptr && ParseWholeNumber(associate_->text(), typed) && typed >= min_ &&
      typed <= max_)
    from = typed;
  // The sum is made in long long so that a step from INT_MAX cannot overflow. With limits 0 and
  // 100, a step up from 100 gives 101, which becomes 0 with wrap and 100 without.
  long long next = static_cast<long long>(from) + Direction;
  if (next > max_) next = wrap_ ? min_ : max_;
  if (next < min_) next = wrap_ ? max_ : min_;
  // Stored before setText, so a change handler of the edit already sees the new Position.
  position_ = static_cast<int>(next);
  if (associate_ != nullptr) associate_->setText(QString::number(position_));
}

bool TUpDown::StepForKey(int Key) {
  if (Key != Qt::Key_Up && Key != Qt::Key_Down) return false;
  Step(Key == Qt::Key_Up ? 1 : -1);
  return true;
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
  if (!StepForKey(event->key())) QWidget::keyPressEvent(event);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filtered_ && event->type() == QEvent::KeyPress &&
      StepForKey(static_cast<QKeyEvent*>(event)->key()))
    return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform
