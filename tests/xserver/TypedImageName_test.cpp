// An image's name typed into an image picker under a real X server, as the
// user meets it: Compare Two Images opened from the menu bar by the mouse,
// the name typed letter by letter on the keyboard into "with second image"
// and Apply clicked. The typed name compares with that image, as choosing
// it from the drop-down does; a name no image has gets the dialog's message
// and the reason under it, and nothing runs.
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "dialogs/utilities/frmUtilities.h"
#include "tests/dialogs/UtilitiesHarness.h"
#include "tests/xserver/RealInput.h"

using namespace qelt::test;

namespace {

using TypedImageName = UtilitiesTest;

TEST_F(TypedImageName, ComparesWithTheImageOfThatNameAsChoosingItDoes) {
  ASSERT_TRUE(x::available()) << "needs a real X server with XTest (run-under-xvfb.sh)";
  main->setGeometry(QRect(40, 40, 1200, 900));
  main->activateWindow();
  ASSERT_TRUE(x::waitShown(main));
  // Odd sides; the second image is the one typed, the first is current.
  const auto fa = [](int r, int c) { return 30 + r * 7 + c; };
  const auto fb = [](int r, int c) { return (r * 13 + c * 5) % 23 + 100; };
  const QString second = "g301.pgm_Mean7_22";
  queue(storeGray(5, 7, fb), second);
  queue(storeGray(5, 7, fa), "a.pgm");
  double squares = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) squares += (fa(r, c) - fb(r, c)) * (fa(r, c) - fb(r, c));
  const QString rms = "Root-mean-square Error:\r\n==============\r\nBand1: " +
                      QString::number(std::sqrt(squares / 35), 'f', 3) + "\r\n";

  ASSERT_TRUE(x::chooseUtility(main->menuBar(), "Compare", "Compare Two Images"));
  forms::frmUtilities* u = forms::loadedForm<forms::frmUtilities>();
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(x::waitFor([u] { return u->isVisible(); }));
  x::clickOption(u->OptionCompareImages[3]);
  ASSERT_TRUE(x::waitFor([u] { return u->OptionCompareImages[3]->isChecked(); }));
  QComboBox* list = u->ComboCompareSecondImage;
  ASSERT_GE(list->findText(second), 0);
  ConsoleRecorder record;

  // The user clicks into the list's text, clears it and types.
  const auto typeIntoList = [list](const QString& text) {
    x::click(list->lineEdit(), QPoint(6, list->lineEdit()->height() / 2));
    ASSERT_TRUE(x::waitFor([list] { return list->lineEdit()->hasFocus(); }));
    x::key(Qt::Key_A, Qt::ControlModifier);
    x::key(Qt::Key_Backspace);
    x::type(text);
    x::settle(100);
    ASSERT_EQ(list->currentText(), text);
  };
  const auto clickApply = [u] {
    fakes().messageBox->shown.clear();
    x::click(u->OK, u->OK->rect().center());
    x::settle(200);
  };

  struct Case {
    const char* how;
    QString typed;  // empty: chosen from the drop-down
    QString message;
    int rmsLines;  // Rms_Error lines on the console
  };
  const Case cases[] = {
      {"typed", second, rms, 1},
      {"chosen", "", rms, 1},
      {"typed, no such image", "g301.pgm_Mean7_2",
       "this operation must have 2 input images\nNo image named \"g301.pgm_Mean7_2\" is open.", 0},
      {"typed in other letters", "G301.pgm_Mean7_22",
       "this operation must have 2 input images\nNo image named \"G301.pgm_Mean7_22\" is open.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (!c.typed.isEmpty()) {
      typeIntoList(c.typed);
    } else {
      // The drop-down opened by a click on its arrow, the entry clicked.
      x::click(list, QPoint(list->width() - 5, list->height() / 2));
      ASSERT_TRUE(x::waitFor([list] { return list->view()->isVisible(); }));
      x::settle(QApplication::doubleClickInterval() + 50);
      const QModelIndex entry = list->model()->index(list->findText(second), list->modelColumn(), list->rootModelIndex());
      x::click(list->view()->viewport(), list->view()->visualRect(entry).center());
      ASSERT_TRUE(x::waitFor([list] { return !list->view()->isVisible(); }));
      ASSERT_EQ(list->currentText(), second);
    }
    record.clear();
    clickApply();
    EXPECT_EQ(shown(), QStringList{c.message});
    EXPECT_EQ(record.calls("Rms_Error").size(), c.rmsLines);
    EXPECT_TRUE(u->isVisible());
  }
}

}  // namespace
