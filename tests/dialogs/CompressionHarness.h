// What the compression dialog's tests share: the dialog as the user reaches
// it, opened on a tab from the "Compression" menu, a method chosen with a
// click on its button.
#pragma once

#include <QTabBar>

#include "dialogs/compression/frmCompression.h"
#include "tests/mainwindow/Harness.h"

namespace qelt::test {

// The user chooses the tab's item of the "Compression" menu (0 Preprocessing,
// 1 Lossless, 2 Lossy): the dialog shows, on that tab.
inline forms::frmCompression& openCompressionTab(int tab) {
  static const char* const kItems[] = {"mnuCompPreprocessing", "mnuCompLossless", "mnuCompLossy"};
  forms::frmMain& m = ::frmMain();
  EXPECT_TRUE(chooseFromMenuBar(m, m.control(kItems[tab]))) << kItems[tab];
  auto& d = ::frmCompression();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.CompressionTabStrip->currentIndex(), tab);
  return d;
}

// The user's click on the dialog's tab `tab`.
inline void clickCompressionTab(forms::frmCompression& d, int tab) {
  QTabBar* bar = d.CompressionTabStrip;
  ASSERT_TRUE(bar->isVisible());
  clickTab(bar, tab);
  EXPECT_EQ(bar->currentIndex(), tab);
}

// The user opens the method's tab from the menu and clicks the method's
// button. A method that is chosen already is laid out afresh, as the user
// does it: a click on another method of the tab first.
inline void chooseMethod(forms::frmCompression& d, int method) {
  const forms::OperationRow* row = d.Operations.byCode(method);
  ASSERT_NE(row, nullptr) << method;
  openCompressionTab(row->panel - 1);
  if (d.CommandOptions[method]->isChecked()) {
    // The tab's first method, or the one after it (2, 7 or 10, on the same
    // tab) when that is the method itself.
    const int first = d.Operations.firstOn(row->panel)->code.value;
    clickOption(d.CommandOptions[first != method ? first : first + 1]);
  }
  clickOption(d.CommandOptions[method]);
  EXPECT_EQ(d.method(), method);
}

}  // namespace qelt::test
