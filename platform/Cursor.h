// Cursor.h: the screen cursor (one value, as the viewer's busy state is one value) and the
// guard that shows the busy cursor for a span of work.
#pragma once

namespace platform {

enum TCursor { crDefault = 0, crHourGlass = -11 };

// crHourGlass sets the busy cursor over the whole application (once, however often it is set);
// crDefault removes it. Widget cursors (the image view's hands) lie beneath it.
void SetScreenCursor(TCursor Cursor);
TCursor ScreenCursor();

// Sets crHourGlass for its lifetime and restores crDefault on every way out, exceptions
// included. Guards may nest: the cursor returns to crDefault when the last one ends.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace platform
