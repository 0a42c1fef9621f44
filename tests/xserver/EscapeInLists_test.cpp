// Escape in the Utilities dialog under a real X server, as the user meets
// it: the dialog opened from the menu bar by the mouse, a drop-down list
// opened by a click on its arrow or by Alt+Down in its text field, and
// Escape pressed on the keyboard. Escape closes the open list and nothing
// more; with no list open, Escape is the dialog's Cancel.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "dialogs/utilities/frmUtilities.h"
#include "tests/dialogs/UtilitiesHarness.h"
#include "tests/xserver/RealInput.h"

using namespace qelt::test;

namespace {

using Escape = UtilitiesTest;

TEST_F(Escape, InAnOpenListClosesTheListAndThenTheDialog) {
  ASSERT_TRUE(x::available()) << "needs a real X server with XTest (run-under-xvfb.sh)";
  main->setGeometry(QRect(40, 40, 1200, 900));
  main->activateWindow();
  ASSERT_TRUE(x::waitShown(main));
  queue(storeGray(6, 5, [](int r, int c) { return 10 * r + c; }), "first.pgm");
  queue(storeGray(6, 5, [](int r, int c) { return r + 10 * c; }), "second.pgm");

  using U = forms::frmUtilities;
  struct Case {
    const char* group;
    const char* item;
    QComboBox* U::*list;
    bool byKeys;  // opened by Alt+Down in its text field, else by a click on its arrow
  };
  const Case cases[] = {
      {"Filter", "Mean", &U::ComboMean, false},
      {"Filter", "Mean", &U::ComboMean, true},
      {"Compare", "Compare Two Images", &U::ComboCompareSecondImage, false},
      {"Compare", "Compare Two Images", &U::ComboCompareSecondImage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " > " + c.item + (c.byKeys ? ", Alt+Down" : ", arrow clicked"));
    ASSERT_TRUE(x::chooseUtility(main->menuBar(), c.group, c.item));
    forms::frmUtilities* u = forms::loadedForm<forms::frmUtilities>();
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(x::waitFor([u] { return u->isVisible(); }));
    QComboBox* list = u->*c.list;
    const QString before = list->currentText();
    if (c.byKeys) {
      x::click(list->lineEdit(), QPoint(6, list->lineEdit()->height() / 2));
      ASSERT_TRUE(x::waitFor([list] { return list->lineEdit()->hasFocus(); }));
      x::key(Qt::Key_Down, Qt::AltModifier);
    } else {
      x::click(list, QPoint(list->width() - 5, list->height() / 2));
    }
    ASSERT_TRUE(x::waitFor([list] { return list->view()->isVisible(); })) << "the list did not open";

    x::key(Qt::Key_Escape);
    EXPECT_TRUE(x::waitFor([list] { return !list->view()->isVisible(); })) << "the list stayed open";
    x::settle(300);
    EXPECT_TRUE(u->isVisible()) << "Escape in the open list closed the dialog";
    EXPECT_EQ(list->currentText(), before);

    // With no list open, in the list's text field, Escape presses Cancel.
    if (!u->isVisible()) continue;
    if (!list->lineEdit()->hasFocus()) x::click(list->lineEdit(), QPoint(6, list->lineEdit()->height() / 2));
    ASSERT_TRUE(x::waitFor([list] { return list->lineEdit()->hasFocus(); }));
    ASSERT_FALSE(list->view()->isVisible());
    x::key(Qt::Key_Escape);
    EXPECT_TRUE(x::waitFor([u] { return !u->isVisible(); })) << "Escape with no list open left the dialog open";
  }
}

}  // namespace
