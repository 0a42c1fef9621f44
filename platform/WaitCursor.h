// The hourglass as a scope guard: the wait pointer shows from construction
// until restore() or the end of the scope, whichever comes first, on every
// way out (returns and exceptions alike).
#pragma once

namespace platform {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // Brings the normal pointer back early; the destructor then does nothing.
  void restore();
  // True while any guard shows the wait pointer.
  static bool showing();
  // Brings the normal pointer back now, whichever guards show the wait
  // pointer (a routine run inside a command that restores the pointer at
  // points of its own); those guards then do nothing at their end.
  static void restoreAll();

 private:
  bool active_ = false;
};

}  // namespace platform
