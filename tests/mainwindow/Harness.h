// Shared by the main window, viewer and dialog tests: images made straight
// in the server's store, and a fixture that closes the main window after
// each test.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMenuBar>
#include <QToolBar>

#include "bridge/QELT_OP.h"
#include "common/SetAndNotify.h"
#include "forms/Forms.h"
#include "mainwindow/FileListTree.h"
#include "mainwindow/frmMain.h"
#include "server/Image.h"
#include "server/Store.h"
#include "tests/support/QtTestSupport.h"
#include "viewer/ImageQueue.h"

namespace qelt::test {

inline int32_t storeImage(qelt::Image im) { return qelt::Store::instance().addImage(std::move(im)); }

// A BYTE image of `bands` bands with band b, pixel (r, c) = f(b, r, c).
inline int32_t storeByteImage(int rows, int cols, int bands,
                              const std::function<int(int, int, int)>& f) {
  qelt::Image im;
  if (!qelt::Image::make(im, bands, rows, cols, qelt::BYTE)) return 0;
  for (int b = 0; b < bands; ++b)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) im.bands[b].at<uint8_t>(r, c) = static_cast<uint8_t>(f(b, r, c));
  return storeImage(std::move(im));
}

inline int32_t storeGray(int rows, int cols, const std::function<int(int, int)>& f) {
  return storeByteImage(rows, cols, 1, [&](int, int r, int c) { return f(r, c); });
}

// A sample photograph read into the server, by its file name; one that
// cannot be read fails the test (the photographs are part of the tree).
inline int32_t readPhotograph(const std::string& file) {
  const int32_t h = ImagingOp().Read_Image(std::string(QELT_IMAGES_DIR) + "/" + file);
  EXPECT_GT(h, 0) << file;
  return h;
}

inline qelt::ImagePtr stored(int32_t h) { return qelt::Store::instance().image(h); }

inline size_t liveImages() { return qelt::Store::instance().liveImages(); }

// Chooses `item` from the main window's menu bar with the mouse, as the user
// does. The Utilities groups stand on the menu bar only once "&Utilities"
// has opened into them: an item that no shown menu holds is reached by that
// click first. Answers whether the user could reach the item.
inline bool chooseFromMenuBar(forms::frmMain& m, QAction* item) {
  bool shown = false;
  for (QAction* title : m.menuBar()->actions())
    if (title->isVisible() && title->menu() && menuHolds(title->menu(), item)) shown = true;
  if (!shown && m.mnuUtilities->isVisible()) {
    click(m.menuBar(), m.menuBar()->actionGeometry(m.mnuUtilities).center());
    processEvents();
  }
  return chooseMenuItem(m.menuBar(), item);
}

// The user moves the list `list` to entry `i` with the arrow keys; where the
// list shows a typed text over that entry, the keys stay there and the user
// chooses it from the drop-down.
inline void pickEntry(QComboBox* list, int i) {
  ASSERT_GE(i, 0) << list->objectName().toStdString();
  if (list->currentIndex() == i && common::listIndex(list) == -1)
    EXPECT_TRUE(chooseListEntry(list, i)) << list->objectName().toStdString() << " " << i;
  else
    EXPECT_TRUE(chooseListEntryByKeys(list, i)) << list->objectName().toStdString() << " " << i;
}
// The same for the entry that reads `text`.
inline void pickEntry(QComboBox* list, const QString& text) {
  ASSERT_GE(list->findText(text), 0) << list->objectName().toStdString() << " " << text.toStdString();
  pickEntry(list, list->findText(text));
}

// The user's click on the main window's toolbar button that carries `key`
// ("Open", "Histogram", "Camera", ...).
inline void clickToolbarButton(forms::frmMain& m, const QString& key) {
  QAction* button = m.control("tb" + key);
  ASSERT_NE(button, nullptr) << key.toStdString();
  QWidget* shown = m.tbToolBar->widgetForAction(button);
  ASSERT_NE(shown, nullptr) << key.toStdString();
  clickShown(shown);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { processEvents(); }
  void TearDown() override {
    closeMain(true);
    processEvents();
  }
  // Closes the main window, answering the quit question with Yes or No.
  static bool closeMain(bool yes) {
    forms::frmMain* m = loadedFrmMain();
    if (!m) return true;
    // The question comes only when a result that was not saved would be lost.
    if (m->FileListTreeView->nodeCount() > 0 && anyUnsavedImage())
      fakes().messageBox->answers.push_front(yes ? platform::MsgAnswer::Yes : platform::MsgAnswer::No);
    const bool closed = m->close();
    processEvents();
    return closed;
  }
  // The main window, shown (so that visibility can be tested).
  static forms::frmMain& shownMain() {
    forms::frmMain& m = ::frmMain();
    m.show();
    processEvents();
    return m;
  }
};

}  // namespace qelt::test
