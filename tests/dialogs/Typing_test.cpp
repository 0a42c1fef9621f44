// Numbers typed into the dialogs' editable lists, as the user types them:
// keys to the list that has the focus, then a click on Apply. What the box
// shows is what runs; a typed number that begins an entry of the list is not
// completed to that entry.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/compression/frmCompression.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using Typing = AnalysisTest;

int32_t pattern(int rows, int cols) {
  return storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 256; });
}

// Types `text` into `list` as the user does; answers what the list shows.
QString typedInto(QComboBox* list, const QString& text) {
  EXPECT_TRUE(focusOn(list));
  typeKeys(text);
  return list->currentText();
}

TEST_F(Typing, TransformBlockSizeIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(64, 80), "img", 0);
  m.control("mnuAnalysisTransforms")->trigger();
  auto& a = analysis();
  click(a.DCT);
  ASSERT_TRUE(a.DCT->isChecked());
  // "6" begins the list's "64"; "1" begins "16" and "128".
  for (auto [text, message] : {std::pair{"6", QString("Block size should be the power of 2.")},
                               {"12", QString("Block size should be the power of 2.")},
                               {"1", QString()}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(typedInto(a.BlackSizeTF, text), text);
    const size_t queued = ImageQueue.size();
    click(a.Apply);
    processEvents();
    EXPECT_EQ(shownTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    // A refused size stays as typed; an accepted one made an image.
    if (!message.isEmpty()) {
      EXPECT_EQ(a.BlackSizeTF->currentText(), text);
      EXPECT_EQ(ImageQueue.size(), queued);
    } else {
      EXPECT_GT(ImageQueue.size(), queued);
    }
  }
}

TEST_F(Typing, GreyLevelCountIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(32, 32), "img", 0);
  m.control("mnuCompPreprocessing")->trigger();
  auto& d = ::frmCompression();
  click(d.CommandOptions[4]);
  ASSERT_TRUE(d.CommandOptions[4]->isChecked());
  // "12" begins the list's "128".
  EXPECT_EQ(typedInto(d.ComboBox[0], "12"), "12");
  click(d.OK);
  processEvents();
  EXPECT_EQ(shownTexts(), QStringList{"Number of gray levels should be the power of 2."});
  EXPECT_EQ(d.ComboBox[0]->currentText(), "12");
  d.Unload();
}

TEST_F(Typing, MinkowskiOrderIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(16, 16), "img", 0);
  m.control("mnuAnalysisPatternClassification")->trigger();
  processEvents();
  auto* p = forms::loadedForm<forms::frmAnalysisPatternClassification>();
  ASSERT_NE(p, nullptr);
  // Minkowski distance shows its r.
  clickOption(p->Option10);
  ASSERT_TRUE(p->Option10->isChecked());
  // "1" begins the list's "10".
  EXPECT_EQ(typedInto(p->Combo1, "1"), "1");
  EXPECT_EQ(p->Combo1->lineEdit()->selectedText(), "");
  p->Unload();
}

}  // namespace
