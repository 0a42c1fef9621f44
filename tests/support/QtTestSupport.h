// Helpers for the Qt tests (they run under QtTestMain.cpp: one QApplication
// on the offscreen platform, a fresh set of platform fakes before each test,
// and a failure for any modal window a test opens or leaves open).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "platform/Fakes.h"

namespace qelt::test {

// The fakes installed for the running test.
inline platform::FakePlatform& fakes() { return platform::fakes(); }

// Runs the events that are waiting (posted events, deferred deletes).
void processEvents();

// The visible modal windows, top one first.
QList<QWidget*> openModalWindows();

// While one of these lives, a modal window is not a failure (for a test that
// shows one on purpose and closes it itself).
class ModalWindowsAllowed {
 public:
  ModalWindowsAllowed();
  ~ModalWindowsAllowed();
  ModalWindowsAllowed(const ModalWindowsAllowed&) = delete;
  ModalWindowsAllowed& operator=(const ModalWindowsAllowed&) = delete;
};

}  // namespace qelt::test
