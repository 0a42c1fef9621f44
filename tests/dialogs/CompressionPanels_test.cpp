// The compression dialog without Apply: loading, tabs and method buttons,
// the Parameters frame of every method, the quantisation grid, and the JPEG
// tables with their editors and "quant.txt".
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QKeyEvent>
#include <QRadioButton>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/compression/QuantTables.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/compression/frmJPEGChrominanceTable.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "platform/Twips.h"
#include "tests/dialogs/CompressionHarness.h"

using namespace qelt::test;

namespace {

// Checks the widget's own hidden flag rather than isVisible, so a control counts as shown by the
// method's layout even while an ancestor frame or tab is out of view.
bool shown(const QWidget* w) { return !w->isHidden(); }

// Keeps the items in list order, so comparing against a QStringList checks the order as well as
// the contents.
QStringList entries(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Reads the whole table file. A missing or unreadable file gives an empty array, so a comparison
// with the expected bytes fails instead of the test stopping.
QByteArray quantFile() {
  QFile f(compression::QuantTableFilePath());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text a table file line must hold for the given values.
QByteArray line(const std::array<int32_t, 64>& t) {
  // Every value, the last one included, is followed by one space. For example, the standard
  // luminance row starts "16 11 10 " and ends with "99 ". The tests join two such lines with
  // "\r\n" and put nothing after the second.
  QByteArray out;
  for (int32_t v : t) out += QByteArray::number(v) + ' ';
  return out;
}

// Fixture whose helpers reach the dialog the way the user does, through the main window's menu and
// the method buttons, never by setting the dialog's state directly.
class CompressionPanels : public MainWindowTest {
 protected:
  // The dialog as the user opens it from the menu (on Preprocessing).
  forms::frmCompression& dialog() {
    // The main window is shown first because openCompressionTab picks the menu item from frmMain's
    // menu bar.
    shownMain();
    return openCompressionTab(0);
  }
  // Goes through chooseMethod. If the method is already checked, it first clicks another method on
  // the same tab, so the layout code runs again.
  static void choose(forms::frmCompression& d, int method) { chooseMethod(d, method); }
  // The generic controls of the Parameters frame that a layout may show.
  static std::vector<QWidget*> generic(forms::frmCompression& d) {
    // Only the generic controls are listed. Method-specific ones such as bitCheck, LabelBand and
    // LabelSubImage are left out, so shownCount ignores them.
    std::vector<QWidget*> all = {d.Label1,   d.Label2,   d.Label3,  d.Label4,   d.Label5,
                                 d.Label6,   d.Label7,   d.Label8,  d.Label9,   d.Check1,
                                 d.Check2,   d.Option11, d.Option12, d.Option13, d.LabelVQ,
                                 d.cmdCodebook, d.Toolbar1};
    for (auto* c : d.ComboBox) all.push_back(c);
    for (auto* o : d.Option1) all.push_back(o);
    for (auto* b : d.CustomButtons) all.push_back(b);
    for (auto* t : d.TextQuant) all.push_back(t);
    return all;
  }
  // Adds one per shown control; a result of 0 means the Parameters frame shows nothing.
  static int shownCount(forms::frmCompression& d) {
    int n = 0;
    for (QWidget* w : generic(d)) n += shown(w);
    return n;
  }
};

// Loading with both tables zeroed and the file removed shows that opening the dialog alone fills
// the tables with the standard values and writes the file.
TEST_F(CompressionPanels, LoadSelectsMethodOneWithAnEmptyFrameAndWritesTheStandardTables) {
  LuminanceTable.fill(0);
  ChrominanceTable.fill(0);
  QFile::remove(compression::QuantTableFilePath());
  auto& d = dialog();
  EXPECT_EQ(d.method(), 1);
  EXPECT_TRUE(d.CommandOptions[1]->isChecked());
  EXPECT_EQ(shownCount(d), 0);
  EXPECT_FALSE(d.Command2->isEnabled());
  EXPECT_EQ(d.windowTitle(), "Compression");
  EXPECT_EQ(d.Frame2->title(), "Parameters");

  const QByteArray file = quantFile();
  const QList<QByteArray> lines = file.split('\n');
  // The file holds a single "\r\n" and nothing after the last value, so splitting on '\n' gives
  // exactly two pieces, and the first piece still ends with '\r'.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("16 11 10 16 24 40 51 61 12 "));
  EXPECT_TRUE(lines[0].endsWith(" \r"));
  EXPECT_TRUE(lines[1].startsWith("17 18 24 47 99 "));
  EXPECT_TRUE(lines[1].endsWith("99 "));  // no line end after the last value
  // trimmed drops the trailing space and '\r', so splitting on single spaces counts exactly the 64
  // values of each table.
  EXPECT_EQ(lines[0].trimmed().split(' ').size(), 64);
  EXPECT_EQ(lines[1].trimmed().split(' ').size(), 64);
  // Entry 5 (row 0, column 5) of K.1 is 40, entry 8 (row 1, column 0) 12;
  // K.2 holds 99 in every entry of rows 4 to 7.
  EXPECT_EQ(LuminanceTable[5], 40);
  EXPECT_EQ(LuminanceTable[8], 12);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(ChrominanceTable[i], 99);
  // Byte-for-byte check: luminance line, "\r\n", chrominance line, in that order.
  EXPECT_EQ(file, line(LuminanceTable) + "\r\n" + line(ChrominanceTable));
}

// Checks that clicking a tab selects that tab's first method and that Command2 is enabled only for
// methods on the lossless and lossy tabs.
TEST_F(CompressionPanels, EachTabSelectsItsFirstMethodAndSetsTheSaveButton) {
  auto& d = dialog();
  choose(d, 9);
  choose(d, 15);
  ASSERT_EQ(d.method(), 15);
  // Starting from the Preprocessing tab, the first case really changes the tab.
  clickCompressionTab(d, 0);
  const struct {
    int tab, method;
    bool save;
  } cases[] = {{3, 9, true}, {2, 6, true}, {1, 1, false}, {3, 9, true}, {1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    clickCompressionTab(d, c.tab - 1);
    EXPECT_EQ(d.method(), c.method);
    EXPECT_TRUE(d.CommandOptions[c.method]->isChecked());
    EXPECT_EQ(d.Command2->isEnabled(), c.save);
    // Only the frame whose index matches the current tab is in view; the other two are not.
    for (int f = 0; f < 3; ++f) EXPECT_EQ(forms::TabbedDialog::inView(d.frame(f)), f == c.tab - 1);
  }
  // The frames are separate groups: the lossy frame kept its choice of 9.
  EXPECT_TRUE(d.CommandOptions[9]->isChecked());
  // Method 1 also stays checked in the preprocessing group while another tab was current.
  EXPECT_TRUE(d.CommandOptions[1]->isChecked());
}

// Checks, for each method that shows lists, each list's label caption, its items in order and the
// entry preset when the method is chosen.
TEST_F(CompressionPanels, MethodLayoutsShowTheirListsWithTheirDefaults) {
  auto& d = dialog();
  struct Row {
    QLabel* label;
    const char* caption;
    int list;
    QStringList items;
    const char* preset;
  };
  struct Case {
    int method;
    std::vector<Row> rows;
  };
  // Each Row names the label, its caption, the ComboBox index it labels, the expected items and
  // the preset entry.
  const Case cases[] = {
      {3,
       {{d.Label2, "Height", 0, {"32", "64", "128", "256"}, "32"},
        {d.Label3, "Width", 1, {"32", "64", "128", "256"}, "32"},
        {d.Label4, "Method", 2, {"average", "median", "decimation"}, "median"}}},
      {8,
       {{d.Label2, "Correlation", 0, {"0.75", "0.80", "0.85", "0.90", "0.95", "0.98"}, "0.90"},
        {d.Label3, "Scan direction", 1, {"horizontal", "vertical"}, "horizontal"},
        {d.Label4, "Number of bits", 2, {"3", "4", "5", "6", "7"}, "5"}}},
      {9, {{d.Label2, "Blocksize : ", 0, {"3", "4", "8", "16", "32"}, "8"}}},
      {11, {{d.Label2, "Blocksize : ", 0, {"2", "4", "8", "16", "32"}, "8"}}},
      {12,
       {{d.Label2, "Quality", 0, {"50", "60", "70", "80", "90", "95"}, "70"},
        {d.Label3, "Quant. table", 1, {"default", "none-quant"}, "default"}}},
      {13, {{d.Label2, "Window Size", 0, {"2", "5", "10", "20", "50"}, "10"}}},
      {15,
       {{d.Label2, "Blocksize", 0, {"4", "8", "16", "32", "64", "128", "256"}, "16"},
        {d.Label3, "transform", 1, {"FFT", "DCT", "Walsh", "Hadamard"}, "DCT"},
        {d.Label4, "Apprx. Compress Ratio (block size dependent)", 2,
         {"2", "2.5", "3", "3.5", "4", "4.5", "5"}, "2"},
        {d.Label5, "Mask shape", 3, {"triangle", "square", "circle"}, "triangle"}}},
      {17,
       {{d.Label2, "Vector Height", 0, {"2", "3", "4", "5", "6", "7", "8", "9"}, "4"},
        {d.Label4, "Codebook Size", 2, {"32", "64", "128", "256", "512"}, "128"},
        {d.Label5, "Error Threshold", 3, {"5", "10", "15", "20", "25"}, "20"}}},
      {18,
       {{d.Label2, "Compression Algorithm", 0, {"VQ1", "VQ2", "VQ3", "VQ4"}, "VQ1"},
        {d.Label3, "Transform", 1, {"DCT", "PCT_DCT", "WAVELET", "PCT_WAVELET"}, "DCT"},
        {d.Label4, "Data type", 2, {"FLOAT", "BYTE", "SHORT"}, "BYTE"},
        {d.Label5, "Remap type", 3, {"LINEAR", "LOG"}, "LINEAR"}}},
      {19,
       {{d.Label2, "Transform", 0, {"DCT", "Wavelet (haar)", "Wavelet (daub4)"}, "DCT"},
        {d.Label3, "Blocksize", 1, {"8", "16", "32", "64", "128", "256"}, "8"},
        {d.Label4, "Coding", 2, {"Huffman"}, "Huffman"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    choose(d, c.method);
    for (const Row& r : c.rows) {
      EXPECT_TRUE(shown(r.label));
      EXPECT_EQ(r.label->text(), r.caption);
      QComboBox* box = d.ComboBox[r.list];
      EXPECT_TRUE(shown(box));
      EXPECT_TRUE(box->isEnabled());
      EXPECT_EQ(entries(box), r.items);
      EXPECT_EQ(box->currentText(), r.preset);
      // The stored list index has to agree with the preset's position. For example, method 3's
      // "median" is at index 1 of {"average", "median", "decimation"}.
      EXPECT_EQ(common::listIndex(box), r.items.indexOf(r.preset));
    }
  }
  // Method 15 puts its mask row a little lower.
  choose(d, 15);
  EXPECT_EQ(d.Label5->pos(), platform::formPoint(120, 1760));
}

// The lists of words for an operation's values, as the user meets them: a
// method's button shows each on its entry, and after the user moved each to
// a neighbouring one, Reset brings every entry back.
TEST_F(CompressionPanels, WordListsStartOnTheirEntryAndResetBringsItBack) {
  // Unlike dialog(), this picks each menu item directly and clicks the method button once, so it
  // exercises the layout as it is on the first click after the menu.
  forms::frmMain& m = shownMain();
  const struct {
    const char* menu;
    int method;
    std::vector<std::pair<int, const char*>> lists;  // list, entry
  } cases[] = {
      {"mnuCompPreprocessing", 3, {{2, "median"}}},
      {"mnuCompLossless", 8, {{1, "horizontal"}}},
      {"mnuCompLossy", 14, {{1, "Lloyd-Max Quant"}, {3, "horizontal"}, {0, "Reconstructed Value"}}},
      {"mnuCompLossy", 15, {{1, "DCT"}, {3, "triangle"}}},
      {"mnuCompLossy", 18, {{0, "VQ1"}, {1, "DCT"}, {2, "BYTE"}, {3, "LINEAR"}}},
      {"mnuCompLossy", 19, {{0, "DCT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // For several methods on the same menu item, each pass reopens that tab before clicking the
    // method.
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(c.menu)));
    auto& d = ::frmCompression();
    clickOption(d.CommandOptions[c.method]);
    ASSERT_TRUE(d.CommandOptions[c.method]->isChecked());
    for (const auto& [k, entry] : c.lists) {
      QComboBox* list = d.ComboBox[k];
      EXPECT_EQ(list->currentText(), entry);
      // A disabled list is only checked for its starting entry; the user cannot move it, so Reset
      // has nothing to undo there.
      if (!list->isEnabled()) continue;
      ASSERT_TRUE(focusOn(list));
      // The next entry, or the one before at the end of the list.
      const int i = list->currentIndex();
      // For example, method 8's list 1 sits on "horizontal" at index 0 of two entries, so it moves
      // to index 1 ("vertical"). A list already on its last entry moves back one instead.
      chooseListEntryByKeys(list, i + 1 < list->count() ? i + 1 : i - 1);
      EXPECT_NE(list->currentText(), entry) << k;
    }
    // Reset has to bring every moved list back, both the shown text and the stored index checked
    // below.
    clickShown(d.btnReset);
    for (const auto& [k, entry] : c.lists) {
      EXPECT_EQ(d.ComboBox[k]->currentText(), entry) << k;
      // The stored index must match the entry's position in the list, not just the shown text.
      EXPECT_EQ(common::listIndex(d.ComboBox[k]), d.ComboBox[k]->findText(entry)) << k;
    }
  }
}

// Checks that methods without parameters leave the frame empty, and that method 5's bit checks are
// preset again each time it is chosen.
TEST_F(CompressionPanels, MethodsWithoutParametersShowNothingAndBitPlanesPresetMask248) {
  auto& d = dialog();
  for (int m : {2, 6, 7, 20, 1}) {
    SCOPED_TRACE(m);
    choose(d, 12);  // leaves lists, checks and buttons behind to be hidden
    choose(d, m);
    // Method 12 showed lists, checks and buttons; none of the generic controls may stay shown
    // after switching.
    EXPECT_EQ(shownCount(d), 0);
  }
  // Bits the user cleared are preset again when the method is chosen again.
  choose(d, 5);
  // Clears every bit check so that choosing 5 again has to restore the preset mask.
  for (auto* b : d.bitCheck) tick(b, false);
  choose(d, 5);
  EXPECT_TRUE(shown(d.Toolbar1));
  EXPECT_EQ(d.Toolbar1->pos(), platform::formPoint(240, 600));
  EXPECT_EQ(d.Label1->text(), "Retain bits");
  // The mask is read back through ReadPanelValues, the same values the dialog itself collects, not
  // from the check boxes one by one.
  EXPECT_EQ(d.ReadPanelValues().BitMask, 248);
  EXPECT_EQ(d.bitCheck[7]->text(), "7");
  EXPECT_LT(d.bitCheck[7]->x(), d.bitCheck[0]->x());  // "7" leftmost
}

// Checks that method 4's Standard/IGS buttons share a group with the codebook buttons, so a choice
// made under method 17 clears them.
TEST_F(CompressionPanels, GraylevelTypeKeepsTheGroupsSelection) {
  auto& d = dialog();
  choose(d, 4);
  EXPECT_EQ(d.Option11->text(), "Standard");
  EXPECT_EQ(d.Option12->text(), "IGS");
  EXPECT_TRUE(d.Option11->isChecked());  // as loaded
  EXPECT_FALSE(shown(d.Option13));
  choose(d, 17);  // selects a codebook mode of the same group
  EXPECT_TRUE(d.Option1[2]->isChecked());
  choose(d, 3);
  choose(d, 4);
  EXPECT_TRUE(shown(d.Option11));
  EXPECT_TRUE(shown(d.Option12));
  // Method 17 checked Option1[2] in the shared group, so neither Standard nor IGS is checked when
  // method 4 comes back, and BandChoice reads 0.
  EXPECT_FALSE(d.Option11->isChecked());
  EXPECT_FALSE(d.Option12->isChecked());
  EXPECT_EQ(d.ReadPanelValues().BandChoice, 0);
}

// Checks the JPEG panel's preset check boxes and that only the middle two custom buttons are
// shown.
TEST_F(CompressionPanels, JpegPanelPresetsAndShowsExactlyTheTwoTableButtons) {
  auto& d = dialog();
  choose(d, 12);
  EXPECT_TRUE(d.Check1->isChecked());
  EXPECT_EQ(d.Check1->text(), "Smooth");
  EXPECT_FALSE(d.Check2->isChecked());
  EXPECT_EQ(d.Check2->text(), "Grayscale");
  EXPECT_FALSE(shown(d.CustomButtons[0]));
  EXPECT_TRUE(shown(d.CustomButtons[1]));
  EXPECT_TRUE(shown(d.CustomButtons[2]));
  EXPECT_FALSE(shown(d.CustomButtons[3]));
  EXPECT_EQ(d.CustomButtons[1]->text(), "View chrominance table");
  EXPECT_EQ(d.CustomButtons[2]->text(), "View luminance table");
  // Each button loads its table editor; loadedForm returning non-null shows the form exists after
  // the click.
  clickShown(d.CustomButtons[1]);
  ASSERT_NE(forms::loadedForm<forms::frmJPEGChrominanceTable>(), nullptr);
  EXPECT_EQ(forms::loadedForm<forms::frmJPEGChrominanceTable>()->windowTitle(), "JPEG Chrominance Table");
  clickShown(d.CustomButtons[2]);
  ASSERT_NE(forms::loadedForm<forms::frmJPEGLuminanceTable>(), nullptr);
  EXPECT_EQ(forms::loadedForm<forms::frmJPEGLuminanceTable>()->windowTitle(), "JPEG Luminance Table");
  EXPECT_TRUE(forms::loadedForm<forms::frmJPEGLuminanceTable>()->isVisible());
}

// Checks that method 14 swaps between the quantizer list and a fixed text, depending on the first
// list's entry.
TEST_F(CompressionPanels, LossyDpcSwapsTheQuantizerListForTheFixedText) {
  auto& d = dialog();
  choose(d, 17);  // empties Label8
  choose(d, 14);
  EXPECT_TRUE(shown(d.ComboBox[1]));
  EXPECT_FALSE(shown(d.Label8));
  EXPECT_EQ(d.Label7->text(), "Std. dev.");
  EXPECT_EQ(d.Label7->pos(), platform::formPoint(120, 2400));
  EXPECT_TRUE(d.Label6->isEnabled());
  EXPECT_EQ(entries(d.ComboBox[4]), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(d.ComboBox[4]->currentText(), "4");
  EXPECT_EQ(d.ComboBox[5]->currentText(), "10");

  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 0));  // "Original Value"
  EXPECT_FALSE(shown(d.ComboBox[1]));
  EXPECT_TRUE(shown(d.Label8));
  EXPECT_TRUE(d.Label8->isEnabled());
  EXPECT_EQ(d.Label8->text(), "Truncation (clip)");
  // The fixed text takes the hidden list's position, so it appears exactly where the quantizer
  // list was.
  EXPECT_EQ(d.Label8->pos(), d.ComboBox[1]->pos());
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 1));  // "Reconstructed Value"
  EXPECT_TRUE(shown(d.ComboBox[1]));
  EXPECT_FALSE(shown(d.Label8));
}

// Checks that method 16's recursion size lists depend on whether an image is loaded and on its
// size.
TEST_F(CompressionPanels, FractalRecursionSizesFollowTheCurrentImage) {
  auto& d = dialog();
  choose(d, 16);  // no image
  EXPECT_EQ(entries(d.ComboBox[1]), QStringList({"2", "3", "4", "5", "6"}));
  EXPECT_EQ(d.ComboBox[1]->currentText(), "3");
  EXPECT_EQ(entries(d.ComboBox[2]), QStringList({"3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(d.ComboBox[2]->currentText(), "6");
  EXPECT_EQ(d.Label3->text(), "Recursion size min.");
  EXPECT_EQ(d.Label4->text(), "Recursion size max.");
  EXPECT_EQ(d.ComboBox[0]->currentText(), "10");
  EXPECT_EQ(d.ComboBox[3]->currentText(), "0");
  EXPECT_EQ(d.Check1->text(), "slower encoding");

  struct Case {
    int rows, cols;
    QStringList sizes;
    const char* min;
    const char* max;
  };
  // Each case gives the image size, the expected items of both size lists, and the min and max
  // entries expected to be preset.
  const Case cases[] = {
      {256, 256, {"1", "2", "3", "4", "5", "6"}, "2", "6"},
      {384, 512, {"1", "2", "3", "4", "5", "6", "7"}, "2", "7"},
      {12, 12, {"1", "2"}, "2", "2"},
      {11, 3, {"1"}, "1", "1"},  // under 12 pixels: what there is
      {1, 1, {}, "", ""},
  };
  forms::frmMain& m = ::frmMain();
  for (const Case& c : cases) {
    // The trace packs the size into one number. For example, 384 rows by 512 columns shows as
    // 384512.
    SCOPED_TRACE(c.rows * 1000 + c.cols);
    ASSERT_TRUE(m.DeleteAllImage->isVisible());
    ASSERT_TRUE(m.DeleteAllImage->isEnabled());
    // All images are deleted and the events processed before the next image is added, so the new
    // one is the only and current image.
    click(m.DeleteAllImage);
    processEvents();
    m.AddImage2Queue(storeGray(c.rows, c.cols, [](int r, int col) { return r + col; }), "x", 0);
    // Going through method 3 on another tab makes method 16 lay out again, with the new image now
    // current.
    choose(d, 3);
    choose(d, 16);
    // Both lists are built from the same sizes; only their preset entries differ.
    EXPECT_EQ(entries(d.ComboBox[1]), c.sizes);
    EXPECT_EQ(entries(d.ComboBox[2]), c.sizes);
    EXPECT_EQ(d.ComboBox[1]->currentText(), c.min);
    EXPECT_EQ(d.ComboBox[2]->currentText(), c.max);
  }
}

// Same as the previous test, but with the size lists worked out from real photographs instead of
// synthetic images.
TEST_F(CompressionPanels, FractalOnThePhotographs) {
  auto& d = dialog();
  forms::frmMain& m = ::frmMain();
  const struct {
    const char* file;
    int last;
  } cases[] = {{"camera.pgm", 7}, {"coffee.tif", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(m.DeleteAllImage->isVisible());
    ASSERT_TRUE(m.DeleteAllImage->isEnabled());
    click(m.DeleteAllImage);
    processEvents();
    // A handle of 0 or less means the photograph could not be read, and the case stops there.
    const int32_t h = readPhotograph(c.file);
    ASSERT_GT(h, 0);
    m.AddImage2Queue(h, c.file, 0);
    choose(d, 3);
    choose(d, 16);
    QStringList sizes;
    // Expected items are "1" up to c.last. For camera.pgm that is "1" to "7", with "7" preset as
    // the maximum.
    for (int k = 1; k <= c.last; ++k) sizes << QString::number(k);
    EXPECT_EQ(entries(d.ComboBox[1]), sizes);
    EXPECT_EQ(d.ComboBox[1]->currentText(), "2");
    EXPECT_EQ(d.ComboBox[2]->currentText(), QString::number(c.last));
  }
}

// Checks how each codebook mode of method 17 enables the lists, the name controls, the codebook
// button and its note.
TEST_F(CompressionPanels, CodebookModesSetListsNameAndButton) {
  auto& d = dialog();
  choose(d, 14);  // enables Label6
  choose(d, 17);
  EXPECT_TRUE(d.Option1[2]->isChecked());
  EXPECT_EQ(d.Label8->pos(), platform::formPoint(1800, 2040));
  EXPECT_EQ(d.Label8->text(), "");
  EXPECT_EQ(d.Label6->text(), "Codebook Name");
  EXPECT_TRUE(shown(d.Label9));
  // The four mode buttons are stacked 300 units apart, starting at 2600.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Option1[i]->pos(), platform::formPoint(120, 2600 + 300 * i));
  const struct {
    int mode;
    bool lists, named;
    const char* button;
    bool note;
  } cases[] = {{2, true, false, "Save as...", false},
               {0, false, true, "Open...", true},
               {3, true, true, "Save as...", false},
               {1, false, true, "Open...", true}};
  // Each case clicks a mode and checks that the lists are enabled only for the write modes (2 and
  // 3) and that the name controls are enabled only for modes 0, 1 and 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    clickOption(d.Option1[c.mode]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.ComboBox[k]->isEnabled(), c.lists);
    EXPECT_EQ(d.Label6->isEnabled(), c.named);
    EXPECT_EQ(d.Label8->isEnabled(), c.named);
    EXPECT_EQ(d.cmdCodebook->isEnabled(), c.named);
    EXPECT_EQ(d.cmdCodebook->text(), c.button);
    EXPECT_EQ(shown(d.LabelVQ), c.note);
  }
  // After a read mode the next method's lists are enabled again.
  choose(d, 15);
  // After a read mode, all four lists are enabled again for the next method.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(d.ComboBox[k]->isEnabled());
}

// Checks that method 18's data type list enables the remap list for every type except FLOAT.
TEST_F(CompressionPanels, XvqDataTypeSwitchesTheRemapList) {
  auto& d = dialog();
  choose(d, 18);
  EXPECT_TRUE(d.ComboBox[3]->isEnabled());
  EXPECT_EQ(d.Check1->text(), "DC Quantization");
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 0));  // FLOAT
  EXPECT_FALSE(d.ComboBox[3]->isEnabled());
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 1));  // BYTE
  EXPECT_TRUE(d.ComboBox[3]->isEnabled());
  // Going back to FLOAT first means the switch to SHORT starts from a disabled remap list, so it
  // has to enable the list again.
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 0));
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 2));  // SHORT
  EXPECT_TRUE(d.ComboBox[3]->isEnabled());
}

// Checks how method 19's quantisation grid depends on the colour space buttons, the "Quantization
// Table" check and the block size list.
TEST_F(CompressionPanels, TransformGridFollowsColourSpaceCheckAndBlockSize) {
  auto& d = dialog();
  choose(d, 18);  // shows the check box and leaves it as it is
  tick(d.Check1, true);
  choose(d, 19);
  EXPECT_TRUE(d.Option11->isChecked());
  EXPECT_EQ(d.Option11->text(), "RGB");
  EXPECT_EQ(d.Check1->text(), "Quantization Table");
  EXPECT_TRUE(d.Check1->isChecked());  // kept
  EXPECT_EQ(d.Check1->pos(), platform::formPoint(100, 1700));
  EXPECT_EQ(d.Check2->pos(), platform::formPoint(2100, 1700));
  // Counts the grid boxes that are shown, whether enabled or not.
  auto visibleBoxes = [&] {
    int n = 0;
    for (auto* t : d.TextQuant) n += shown(t);
    return n;
  };
  // With RGB checked, exactly the first ten boxes are shown, and only the first band label.
  EXPECT_EQ(visibleBoxes(), 10);
  for (int s = 0; s < 10; ++s) EXPECT_TRUE(shown(d.TextQuant[s]));
  EXPECT_TRUE(shown(d.LabelBand[1]));
  EXPECT_FALSE(shown(d.LabelBand[2]));
  EXPECT_EQ(d.TextQuant[0]->text(), "16");
  EXPECT_EQ(d.TextQuant[16]->text(), "128");
  EXPECT_EQ(d.LabelSubImage[9]->text(), "10");
  EXPECT_EQ(d.TextQuant[13]->pos(), platform::formPoint(800 + 1200, 2800));
  for (auto* t : d.TextQuant) EXPECT_TRUE(t->isEnabled());

  clickOption(d.Option12);  // PCT
  // PCT and YCbCr both show 30 boxes and every band label; going back to RGB shows 10 again.
  EXPECT_EQ(visibleBoxes(), 30);
  for (auto* l : d.LabelBand) EXPECT_TRUE(shown(l));
  clickOption(d.Option13);  // YCbCr
  EXPECT_EQ(visibleBoxes(), 30);
  tick(d.Check1, false);
  // Clearing "Quantization Table" disables all boxes, shown or hidden.
  for (auto* t : d.TextQuant) EXPECT_FALSE(t->isEnabled());
  clickOption(d.Option11);
  EXPECT_EQ(visibleBoxes(), 10);

  EXPECT_TRUE(shown(d.Check2));  // DCT, 8
  EXPECT_EQ(d.Check2->text(), "JPEG_Q_Table");
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1));  // 16
  // JPEG_Q_Table is offered only for DCT with block size 8; changing either the block size or the
  // transform hides it.
  EXPECT_FALSE(shown(d.Check2));
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 0));
  EXPECT_TRUE(shown(d.Check2));
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 1));  // Wavelet (haar)
  EXPECT_FALSE(shown(d.Check2));

  // Reset writes the grid's defaults again (the boxes take typing while
  // "Quantization Table" is ticked).
  tick(d.Check1, true);
  // Typing is only accepted while the check is ticked, so the check is ticked again before the
  // edit.
  typeInto(d.TextQuant[0], "7");
  clickShown(d.btnReset);
  EXPECT_EQ(d.TextQuant[0]->text(), "16");

  // Leaving the method hides the grid and puts the checks back.
  choose(d, 15);
  // Leaving method 19 hides all grid boxes, band labels and sub-image labels, and moves both
  // checks back to their usual places.
  EXPECT_EQ(visibleBoxes(), 0);
  for (auto* l : d.LabelBand) EXPECT_FALSE(shown(l));
  for (auto* l : d.LabelSubImage) EXPECT_FALSE(shown(l));
  EXPECT_EQ(d.Check1->pos(), platform::formPoint(120, 2400));
  EXPECT_EQ(d.Check2->pos(), platform::formPoint(120, 2760));
}

// Checks that Reset restores method 12's list defaults and both standard tables, and rewrites the
// file.
TEST_F(CompressionPanels, ResetRestoresJpegDefaultsAndBothTables) {
  auto& d = dialog();
  choose(d, 12);
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 4));  // 90
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1));  // none-quant
  // Choosing none-quant fills all 64 entries of both tables with 1 and rewrites the file at once.
  for (int32_t v : LuminanceTable) EXPECT_EQ(v, 1);
  for (int32_t v : ChrominanceTable) EXPECT_EQ(v, 1);
  EXPECT_EQ(quantFile(), line(LuminanceTable) + "\r\n" + line(ChrominanceTable));
  clickShown(d.btnReset);
  EXPECT_EQ(d.ComboBox[0]->currentText(), "70");
  EXPECT_EQ(d.ComboBox[1]->currentText(), "default");
  // Reset restores the standard tables both in memory and in the file.
  EXPECT_EQ(LuminanceTable, compression::kStandardLuminance);
  EXPECT_EQ(ChrominanceTable, compression::kStandardChrominance);
  EXPECT_EQ(quantFile(), line(compression::kStandardLuminance) + "\r\n" +
                             line(compression::kStandardChrominance));
}

// Checks that choosing none-quant rewrites an open editor's boxes but leaves an editor closed by
// Cancel untouched until it is shown again.
TEST_F(CompressionPanels, NoneQuantShowsOnesInAnOpenEditor) {
  auto& d = dialog();
  choose(d, 12);
  clickShown(d.CustomButtons[2]);
  auto& lum = ::frmJPEGLuminanceTable();
  // Opening the editor sets the open flag that the list click checks before rewriting boxes.
  EXPECT_TRUE(LuminanceTableOpen);
  EXPECT_EQ(lum.txtJPEGTable[0]->text(), "16");
  typeInto(lum.txtJPEGTable[1], "5");  // unsaved typing
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1));  // none-quant
  // The none-quant choice overwrites every box, the unsaved "5" included.
  for (auto* box : lum.txtJPEGTable) EXPECT_EQ(box->text(), "1");

  // The chrominance editor hidden by Cancel counts as closed: a list click
  // changes its table but not its boxes, until it is shown again.
  clickShown(d.CustomButtons[1]);
  auto& chrom = ::frmJPEGChrominanceTable();
  EXPECT_TRUE(ChrominanceTableOpen);
  clickShown(chrom.cmdCancel);
  EXPECT_FALSE(ChrominanceTableOpen);
  EXPECT_FALSE(chrom.isVisible());
  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 0));  // default
  // The table itself gets the standard value 17 even though the closed editor still shows "1".
  EXPECT_EQ(ChrominanceTable[0], 17);
  EXPECT_EQ(chrom.txtChromTable[0]->text(), "1");
  clickShown(d.CustomButtons[1]);
  EXPECT_FALSE(ChrominanceTableOpen);
  // Showing the editor again fills its boxes from the table; the open flag stays false.
  EXPECT_EQ(chrom.txtChromTable[0]->text(), "17");
}

// Checks the editor's Save: rounding of halves and how it handles text that is not a number.
TEST_F(CompressionPanels, EditorSaveRoundsHalvesToEvenAndRefusesTextsThatAreNoNumbers) {
  auto& d = dialog();
  choose(d, 12);
  clickShown(d.CustomButtons[2]);
  auto& lum = ::frmJPEGLuminanceTable();
  typeInto(lum.txtJPEGTable[0], "12.5");
  typeInto(lum.txtJPEGTable[63], "13.5");
  clickShown(lum.cmdSave);
  // Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
  EXPECT_EQ(LuminanceTable[0], 12);
  EXPECT_EQ(LuminanceTable[63], 14);
  // Save leaves the editor open.
  EXPECT_TRUE(lum.isVisible());
  const QByteArray saved = quantFile();
  EXPECT_TRUE(saved.startsWith("12 11 10 "));
  // Only the luminance line changes; the chrominance line is written with the standard values.
  EXPECT_EQ(saved, line(LuminanceTable) + "\r\n" + line(compression::kStandardChrominance));

  const struct {
    const char* text;
    const char* reason;
  } bad[] = {{"abc", "Type mismatch"}, {"", "Type mismatch"}, {"3000000000", "Overflow"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    // The recorded messages are cleared for each case, so each check sees only that Save's
    // message.
    fakes().messageBox->shown.clear();
    typeInto(lum.txtJPEGTable[10], b.text);
    clickShown(lum.cmdSave);
    EXPECT_EQ(fakes().messageBox->texts(), QStringList({b.reason}));
    // A refused save leaves both the table entry and the file as they were after the last good
    // save.
    EXPECT_EQ(LuminanceTable[10], compression::kStandardLuminance[10]);
    EXPECT_EQ(quantFile(), saved);
  }
}

// The user opens the luminance table from the JPEG panel, types into two of
// its boxes and clicks Save: the table and its file hold what was typed (a
// half rounded to even).
TEST_F(CompressionPanels, TableValuesTypedIntoTheEditorAreTheOnesSaved) {
  // Drives everything through real focus and keystrokes instead of typeInto, then checks the saved
  // table and file.
  auto& d = dialog();
  ASSERT_TRUE(chooseMenuItem(::frmMain().menuBar(), ::frmMain().control("mnuCompLossy")));
  processEvents();
  clickOption(d.CommandOptions[12]);
  ASSERT_TRUE(d.CustomButtons[2]->isVisible());
  click(d.CustomButtons[2]);
  processEvents();
  auto& lum = ::frmJPEGLuminanceTable();
  ASSERT_TRUE(lum.isVisible());
  // Each box gets focus before typing, so the keys go into that box only.
  for (auto [box, text] : {std::pair{lum.txtJPEGTable[0], "7"}, {lum.txtJPEGTable[63], "2.5"}}) {
    ASSERT_TRUE(focusOn(box));
    typeKeys(text);
    EXPECT_EQ(box->text(), text);
  }
  click(lum.cmdSave);
  processEvents();
  // No message may appear; both texts are valid numbers.
  EXPECT_TRUE(fakes().messageBox->texts().isEmpty());
  std::array<int32_t, 64> want = compression::kStandardLuminance;
  want[0] = 7;
  // The typed "2.5" is saved as 2, a half rounded to its even neighbour.
  want[63] = 2;
  EXPECT_EQ(LuminanceTable, want);
  EXPECT_EQ(quantFile(), line(want) + "\r\n" + line(compression::kStandardChrominance));
}

// Checks that a quality change keeps tables saved from the editor, and that the editor's default
// button resets the table without writing the file.
TEST_F(CompressionPanels, EditorDefaultLeavesTheFileAndAQualityClickKeepsSavedTables) {
  auto& d = dialog();
  choose(d, 12);
  clickShown(d.CustomButtons[1]);
  auto& chrom = ::frmJPEGChrominanceTable();
  typeInto(chrom.txtChromTable[0], "3");
  clickShown(chrom.cmdSave);
  ASSERT_EQ(ChrominanceTable[0], 3);
  const QByteArray saved = quantFile();
  // The chrominance line follows the "\r\n", so a saved 3 at entry 0 starts that line with "3 18
  // 24 ".
  EXPECT_TRUE(saved.contains("\r\n3 18 24 "));

  EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 4));  // quality 90: tables stay
  EXPECT_EQ(ChrominanceTable[0], 3);
  EXPECT_EQ(quantFile(), saved);

  // cmdDefeult restores the standard chrominance values in the table and in the boxes.
  clickShown(chrom.cmdDefeult);
  EXPECT_EQ(ChrominanceTable[0], 17);
  EXPECT_EQ(chrom.txtChromTable[0]->text(), "17");
  EXPECT_EQ(quantFile(), saved);  // not rewritten
}

// Checks that Cancel only hides the dialog and keeps its state, while the close box unloads it so
// the next opening starts fresh.
TEST_F(CompressionPanels, CancelHidesAndKeepsTheCloseBoxUnloads) {
  auto& d = dialog();
  choose(d, 15);
  // A marker path set directly, so the test can see whether the dialog kept its state.
  d.CodebookPath = "/x/book";
  clickShown(d.Cancel);
  EXPECT_FALSE(d.isVisible());
  auto& same = ::frmCompression();
  // Cancel hid the dialog without unloading it, so the accessor returns the same instance.
  EXPECT_EQ(&same, &d);
  EXPECT_EQ(same.method(), 15);
  EXPECT_EQ(same.CodebookPath, "/x/book");
  // Opened again on its tab, then closed with the close box.
  ASSERT_EQ(&openCompressionTab(2), &same);
  EXPECT_EQ(same.method(), 15);
  // Processing events after the close box lets the unload finish before loadedForm is checked.
  clickCloseBox(&same);
  processEvents();
  EXPECT_EQ(forms::loadedForm<forms::frmCompression>(), nullptr);
  // A freshly loaded dialog starts on method 1 with an empty codebook path.
  auto& fresh = openCompressionTab(0);
  EXPECT_EQ(fresh.method(), 1);
  EXPECT_EQ(fresh.CodebookPath, "");

  clickShown(fresh.cmdCompressionHelp);
  ASSERT_EQ(fakes().helpViewer->requests.size(), 1u);
  // Either form of the help file name is accepted; only the request's file name is checked.
  EXPECT_TRUE(fakes().helpViewer->requests[0].helpFile.endsWith("QeltbenchHelp.chm", Qt::CaseInsensitive) ||
              fakes().helpViewer->requests[0].helpFile.contains("QeltbenchHelp", Qt::CaseInsensitive));
}

}  // namespace
