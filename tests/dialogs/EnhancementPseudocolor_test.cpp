// The Pseudocolor tab of the enhancement dialog (its four operations, the
// mapping-file list) and the curve editor that writes mapping files.
#include <QFile>
#include <QTemporaryDir>

#include "dialogs/enhancement/PseudoColorCurves.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "tests/dialogs/CurvePictures.h"
#include "tests/dialogs/EnhancementSupport.h"
#include "tests/support/hostile_files.h"

using namespace qelt::test;
using enhancement::PseudoColorCurves;

namespace {

// The dialog's general refusal text; an empty mapping list shows it alone, and a slicing level
// that is not a whole number gets "\nTo: a whole number." appended to it.
const QString kCheck = "please check you input parameter(s).";

// The tab with QeltbenchHOME pointing at a folder of the test's own.
class Pseudocolor : public EnhancementTest {
 protected:
  // Each test gets its own home folder with bin/remap already created, so remap() paths can be
  // written before the dialog opens and the mapping list reads that folder.
  void SetUp() override {
    EnhancementTest::SetUp();
    ASSERT_TRUE(home.isValid());
    // Both the value and whether the variable existed are kept, because TearDown must unset a
    // variable that was never set rather than leave it empty.
    oldHome_ = qgetenv("QeltbenchHOME");
    hadHome_ = qEnvironmentVariableIsSet("QeltbenchHOME");
    qputenv("QeltbenchHOME", home.path().toUtf8());
    QDir(home.path()).mkpath("bin/remap");
  }
  void TearDown() override {
    // The environment is restored before the base TearDown runs, the reverse of SetUp's order.
    if (hadHome_) qputenv("QeltbenchHOME", oldHome_);
    else qunsetenv("QeltbenchHOME");
    EnhancementTest::TearDown();
  }
  // For example, remap("a.map") gives <home>/bin/remap/a.map, the path the dialog shows as a
  // tooltip.
  QString remap(const QString& name) const { return home.path() + "/bin/remap/" + name; }
  // A fatal ASSERT inside this void helper returns only from the helper, so a file that fails to
  // open leaves the calling test running with the file missing.
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir home;

 private:
  QByteArray oldHome_;
  bool hadHome_ = false;
};

// The three picture lists each offer five entries and start on their own band's index, so the
// default call gets 0, 1, 2; picking entry 4 in the first list changes only the first argument.
TEST_F(Pseudocolor, GrayLevelMappingPanelAndCurveNumbers) {
  queueGray(12, 9);
  auto& d = dialog();
  openTab(2);
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::GrayLevelMapping);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(d.ImageCombo[i]->count(), 5);
    EXPECT_EQ(d.ImageCombo[i]->currentIndex(), i);
    EXPECT_FALSE(d.ImageCombo[i]->itemIcon(0).isNull());
  }
  EXPECT_TRUE(d.Combo3->isHidden());
  QStringList lines = apply();
  EXPECT_EQ(arguments(lines, "Graylevel_Remap"), (QStringList{"0", "1", "2"}));
  pick(d.ImageCombo[0], 4);
  lines = apply();
  EXPECT_EQ(arguments(lines, "Graylevel_Remap"), (QStringList{"4", "1", "2"}));
  EXPECT_EQ(queuedNames().back(), "img0_pseudo_freq2");
}

// Every picture of the three lists maps the grey levels as it draws: a grey
// ramp coloured with the pictures chosen by the mouse gives bands that follow
// the curves seen.
TEST_F(Pseudocolor, EachPictureMapsTheLevelsAsItDraws) {
  // A 1 x 256 ramp whose column c holds level c, so each output band's single row traces the
  // chosen curve directly.
  const int32_t ramp = storeGray(1, 256, [](int, int c) { return c; });
  main().AddImage2Queue(ramp, "ramp.pgm", -1);
  chooseItem("mnuEnhancePseudocolor");
  auto& d = dialog();
  ASSERT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::GrayLevelMapping);
  // Band b gets picture (k + b) % 5, so over the five rounds every picture is used on every band;
  // for example, k = 3 gives pictures 3, 4, 0.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    for (int band = 0; band < 3; ++band)
      ASSERT_TRUE(chooseListEntry(d.ImageCombo[band], (k + band) % 5)) << band;
    // Messages are cleared each round so a message left from an earlier round cannot fail this
    // round's check.
    fakes().messageBox->shown.clear();
    apply();
    ASSERT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
    const int32_t out = main().queuedImages().back().handle;
    // The result must be a new image, not the ramp handed back.
    ASSERT_NE(out, ramp);
    for (int band = 0; band < 3; ++band)
      EXPECT_LT(distanceFromCurve(this->band(out, band), curveDrawn(d.ImageCombo[band], (k + band) % 5)), 0.06)
          << "band " << band << ", picture " << (k + band) % 5;
  }
}

TEST_F(Pseudocolor, FrequencyMappingColours) {
  queueGray(16, 16);
  auto& d = dialog();
  // Operation 14 fills Combo1 and Combo2 with its own numeric defaults.
  choose(14);
  EXPECT_EQ(d.Combo1->currentText(), "10");
  EXPECT_EQ(d.Combo2->currentText(), "100");
  // Positions index Combo3, Combo4 and Combo5; a position of -1 types "Violet" instead of picking,
  // and an empty message means the call must go through with args.
  struct Case {
    int low, band, high;  // list positions; -1 typed
    QString message;
    QStringList args;
  };
  const QString colours = "Please use different colors for different bands";
  // The first three cases repeat a position between two lists and are refused. Distinct positions
  // pass through as list indices after the two numbers; for example, {2, 0, 1} gives "2", "0",
  // "1". A typed colour gives -1.
  const Case cases[] = {{0, 0, 2, colours, {}},
                        {0, 1, 1, colours, {}},
                        {2, 1, 2, colours, {}},
                        {2, 0, 1, "", {"10", "100", "2", "0", "1"}},
                        {-1, 0, 1, "", {"10", "100", "-1", "0", "1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(",").toStdString());
    fakes().messageBox->shown.clear();
    // reset() between cases makes the selections of one case independent of the last.
    reset();
    QComboBox* lists[3] = {d.Combo3, d.Combo4, d.Combo5};
    const int pos[3] = {c.low, c.band, c.high};
    for (int i = 0; i < 3; ++i) {
      if (pos[i] < 0) typeInto(lists[i], "Violet");
      else pick(lists[i], pos[i]);
    }
    const QStringList lines = apply();
    if (c.message.isEmpty()) {
      EXPECT_EQ(arguments(lines, "Pseudo_Freq"), c.args);
    } else {
      EXPECT_EQ(shown(), QStringList{c.message});
      // A refused case must write no Pseudo_Freq line at all.
      EXPECT_EQ(line(lines, "Pseudo_Freq"), "");
    }
  }
}

TEST_F(Pseudocolor, IntensitySlicingTableAndItsFrame) {
  auto& d = dialog();
  choose(14);
  // Text typed under operation 14 is still there after switching to 15, which shows that choosing
  // 15 only adds Frame15 beside the Parameters frame.
  typeInto(d.Combo1, "typed");
  choose(15);
  EXPECT_FALSE(d.Frame15->isHidden());
  EXPECT_EQ(d.Combo1->currentText(), "typed");  // the Parameters frame stays behind
  // The first eight defaults are four From/To pairs, 0-63, 64-127, 128-191 and 192-255. The last
  // twelve are three colour values per range: red, green, blue and white.
  const char* defaults[20] = {"0",   "63", "64", "127", "128", "191", "192", "255", "255", "0",
                              "0",   "0",  "255", "0",  "0",   "0",   "255", "255", "255", "255"};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(d.ComboBox[i]->currentText(), defaults[i]) << i;
  EXPECT_EQ(d.ComboBox[0]->count(), 6);
  EXPECT_EQ(d.ComboBox[1]->count(), 7);
  EXPECT_EQ(d.ComboBox[19]->count(), 5);
  EXPECT_EQ(d.ColorShape[4]->palette().color(QPalette::Window), QColor(0, 192, 0));
  // reset() clears Check3 as well as the lists.
  tick(d.Check3, true);
  reset();
  EXPECT_FALSE(d.Check3->isChecked());
  choose(13);
  EXPECT_TRUE(d.Frame15->isHidden());
}

// With the default table, pixel value v falls in range v / 64 and takes that range's colour; for
// example, v = 130 gives range 2 and (0, 0, 255). Each band must match exactly.
TEST_F(Pseudocolor, IntensitySlicingOnThePhotograph) {
  const int32_t camera = openPhoto("camera.pgm");
  const cv::Mat v = band(camera);
  choose(15);
  apply();
  ASSERT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
  ASSERT_EQ(queuedNames().back(), "camera.pgm_pseudo_remap1");
  const int32_t out = queuedHandle("camera.pgm_pseudo_remap1");
  ASSERT_EQ(stored(out)->nbands(), 3);
  const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int b = 0; b < 3; ++b) {
    cv::Mat expected(v.size(), CV_8U);
    for (int r = 0; r < v.rows; ++r)
      for (int c = 0; c < v.cols; ++c) expected.at<uint8_t>(r, c) = static_cast<uint8_t>(want[v.at<uint8_t>(r, c) / 64][b]);
    cv::Mat got;
    // The band is converted to 8 bits before the comparison, so the check does not depend on the
    // type the band is stored in.
    band(out, b).convertTo(got, CV_8U);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << b;
  }

}

// The slicing levels are whole numbers: a fraction or a text that is no
// number is refused with the dialog's message, not rounded or read as 0.
TEST_F(Pseudocolor, IntensitySlicingTakesWholeLevelsOnly) {
  // Every level once: 16 x 16, value 16 r + c.
  const int32_t ramp = storeGray(16, 16, [](int r, int c) { return 16 * r + c; });
  main().AddImage2Queue(ramp, "ramp", 0);
  auto& d = dialog();
  choose(15);
  // What one "To" text of range 2 gives: the message shown, or the result.
  auto slice = [&](const char* to) {
    fakes().messageBox->shown.clear();
    reset();
    typeInto(d.ComboBox[3], to);
    // A growing queue is the only sign that apply produced an image.
    const auto before = queuedNames().size();
    apply();
    QString outcome = shown().join(";");
    if (queuedNames().size() > before) {
      const int32_t h = queuedHandle(queuedNames().back());
      for (int b = 0; b < 3; ++b) {
        cv::Mat m;
        band(h, b).convertTo(m, CV_8U);
        // Pixel i is read at (i / 16, i % 16), which holds level i.
        for (int i = 0; i < 256; ++i) outcome += QString::number(m.at<uint8_t>(i / 16, i % 16)) + ",";
      }
    }
    return outcome;
  };
  // ComboBox[3] is range 2's To field, "127" by default. A fraction on either side of a whole
  // number, text and an empty field all get the same message.
  for (const char* refused : {"63.5", "62.5", "abc", ""}) EXPECT_EQ(slice(refused), kCheck + "\nTo: a whole number.") << refused;
  // Outputs that differ for 62, 64 and 100 show that the whole number typed is used as the bound.
  EXPECT_NE(slice("64"), slice("100"));
  EXPECT_NE(slice("62"), slice("64"));
}

// A colour photo is refused by each of the four operations, and the queue stays at the one image
// opened.
TEST_F(Pseudocolor, FourOperationsWantAGrayImage) {
  openPhoto("astronaut.ppm");
  for (int n : {13, 14, 15, 33}) {
    SCOPED_TRACE(n);
    fakes().messageBox->shown.clear();
    choose(n);
    apply();
    EXPECT_EQ(shown(), QStringList{"Please input a gray scale image."});
    EXPECT_EQ(queuedNames().size(), 1);
  }
}

// The dot file and the sub folder must not be listed; the two map files are sorted by name, the
// first is selected, and its tooltip is the full path.
TEST_F(Pseudocolor, MappingFileListFromTheRemapFolder) {
  writeFile(remap("b.txt"), QByteArray(769, 1));
  writeFile(remap("a.map"), QByteArray(769, 2));
  writeFile(remap(".hidden"), QByteArray(769, 3));
  QDir(home.path()).mkpath("bin/remap/sub");
  auto& d = dialog();
  choose(33);
  EXPECT_FALSE(d.Command1->isHidden());
  EXPECT_FALSE(d.cmdLoadMappingFile->isHidden());
  EXPECT_TRUE(d.cmbRemapFileName->isHidden());
  ASSERT_EQ(d.Combo1->count(), 2);
  EXPECT_EQ(d.Combo1->itemText(0), "a.map");
  EXPECT_EQ(d.Combo1->itemText(1), "b.txt");
  EXPECT_EQ(d.Combo1->currentText(), "a.map");
  EXPECT_EQ(d.Combo1->toolTip(), remap("a.map"));
  pick(d.Combo1, 1);
  EXPECT_EQ(d.Combo1->toolTip(), remap("b.txt"));
  // A typed name leaves the tooltip.
  typeInto(d.Combo1, "typed");
  EXPECT_EQ(d.Combo1->toolTip(), remap("b.txt"));

  // Load Mapping File: the dialog's request, then add or select.
  const QString outside = home.path() + "/elsewhere.map";
  writeFile(outside, QByteArray(769, 4));
  // A file that is already listed is selected without a second entry. A file from another folder
  // is appended and selected, with its full path as the tooltip.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(remap("a.map"), 1));
  clickButton(d.cmdLoadMappingFile);
  ASSERT_EQ(fakes().fileDialogs->requests.size(), 1u);
  const auto& request = fakes().fileDialogs->requests[0].second;
  EXPECT_EQ(request.title, "Load Pseudo Color Map");
  EXPECT_EQ(request.initialFolder, home.path() + "/bin/remap");
  EXPECT_EQ(request.filter, "Color Map File (*.map) |*.map|All Files (*.*)|*.*|");
  EXPECT_EQ(d.Combo1->count(), 2);
  EXPECT_EQ(d.Combo1->currentText(), "a.map");
  EXPECT_EQ(d.Combo1->toolTip(), remap("a.map"));
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(outside, 1));
  clickButton(d.cmdLoadMappingFile);
  EXPECT_EQ(d.Combo1->count(), 3);
  EXPECT_EQ(d.Combo1->currentText(), "elsewhere.map");
  EXPECT_EQ(d.Combo1->toolTip(), outside);
  // No answer is queued for this click, and the list stays at three.
  clickButton(d.cmdLoadMappingFile);  // cancelled
  EXPECT_EQ(d.Combo1->count(), 3);
  // addNewMap on a listed path selects it without adding it again.
  d.addNewMap(remap("b.txt"));
  EXPECT_EQ(d.Combo1->currentText(), "b.txt");
  EXPECT_EQ(d.Combo1->count(), 3);

  // Another operation's list is left alone; the next layout of 33 lists the folder again.
  choose(14);
  d.addNewMap(outside);
  EXPECT_EQ(d.Combo1->currentText(), "10");
  EXPECT_EQ(d.Combo1->count(), 7);
  choose(33);
  EXPECT_EQ(d.Combo1->count(), 2);
}

TEST_F(Pseudocolor, ApplyingAMappingFile) {
  // Values r * 40 + c run from 0 to 206 over the 6 x 7 image.
  const int32_t image = storeGray(6, 7, [](int r, int c) { return r * 40 + c; });
  main().AddImage2Queue(image, "g", 0);
  auto& d = dialog();

  // An empty folder: nothing listed, the general message.
  choose(33);
  EXPECT_EQ(d.Combo1->count(), 0);
  EXPECT_EQ(d.Combo1->toolTip(), "");
  apply();
  EXPECT_EQ(shown(), QStringList{kCheck});

  // A map that reverses every band.
  QByteArray map(769, 0);
  for (int b = 0; b < 3; ++b)
    for (int L = 0; L < 256; ++L) map[256 * b + L] = static_cast<char>(255 - L);
  writeFile(remap("rev.map"), map);
  // A 100-byte file sorts after rev.map, so it is entry 1 and rev.map stays the default.
  writeFile(remap("short.map"), QByteArray(100, 7));
  // reset() lists the folder again so the two new files appear.
  reset();
  ASSERT_EQ(d.Combo1->count(), 2);
  fakes().messageBox->shown.clear();
  apply();
  ASSERT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
  ASSERT_EQ(queuedNames().back(), "g0_pseudo_remap21");
  const cv::Mat v = band(image);
  for (int b = 0; b < 3; ++b) {
    cv::Mat got, want = 255 - v;
    band(queuedHandle("g0_pseudo_remap21"), b).convertTo(got, CV_8U);
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);
  }

  // A file the bridge cannot read: its own message, nothing more.
  const auto before = queuedNames().size();
  pick(d.Combo1, 1);
  ASSERT_EQ(d.Combo1->currentText(), "short.map");
  fakes().messageBox->shown.clear();
  apply();
  EXPECT_EQ(shown(), QStringList{"Could not load mapping file " + remap("short.map")});
  EXPECT_EQ(queuedNames().size(), before);

  // A listed file deleted before Apply.
  pick(d.Combo1, 0);
  // The file is removed after it was listed, so the list still offers it and apply must report the
  // load failure.
  QFile::remove(remap("rev.map"));
  fakes().messageBox->shown.clear();
  apply();
  EXPECT_EQ(shown(), QStringList{"Could not load mapping file " + remap("rev.map")});
  // A failed load queues nothing.
  EXPECT_EQ(queuedNames().size(), before);
}

// ------------------------------------------------------------ the editor's model

TEST(PseudoColorModel, PickingPrefersRedThenGreenThenBlueAndTheLowerLevel) {
  // Levels with no point hold -1, and the defaults include points at (0, 0) and (255, 255), which
  // the end-point checks below rely on.
  PseudoColorCurves m;
  m.points[2][100] = 100;  // blue at distance 1
  m.points[1][101] = 101;  // green at distance 1 (level 101 vs pointer 100, 100)
  // Blue's point sits exactly under the pointer, so it wins over green's point at (101, 101).
  EXPECT_EQ(m.FindNearestPoint(100, 100), (std::pair{100, 100}));  // blue: cost 0
  m.points[0][99] = 101;   // red: cost 2
  m.points[2][100] = -1;
  // green (101,101): cost 2, red (99,101): cost 2 -> red wins.
  EXPECT_EQ(m.FindNearestPoint(100, 100), (std::pair{99, 101}));
  m.points[0][99] = -1;
  m.points[1][99] = 101;  // green (99,101) and (101,101) both cost 2: the lower level
  EXPECT_EQ(m.FindNearestPoint(100, 100), (std::pair{99, 101}));
  // Out of the window on either axis.
  EXPECT_EQ(m.FindNearestPoint(110, 100), (std::pair{-1, -1}));
  EXPECT_EQ(m.FindNearestPoint(99, 107), (std::pair{-1, -1}));
  // A point at output level 1 near the bottom is picked; empty levels never.
  m.points[0][3] = 1;
  // The pointer at (4, 0) is nearer red's (3, 1) than the default end point (0, 0).
  EXPECT_EQ(m.FindNearestPoint(4, 0), (std::pair{3, 1}));
  EXPECT_EQ(m.FindNearestPoint(0, 0), (std::pair{0, 0}));
  // Hidden curves are not picked.
  m.band = PseudoColorCurves::Blue;
  // With only blue shown, red's (3, 1) is skipped and blue's default end point (0, 0) is returned.
  EXPECT_EQ(m.FindNearestPoint(4, 0), (std::pair{0, 0}));
}

TEST(PseudoColorModel, DraggingMovesCoincidentPointsAndEndPointsOnlyVertically) {
  PseudoColorCurves m;
  // Red and green share the point (100, 50) and blue's is moved to 60, so pressing on (100, 50)
  // selects only the two coincident points.
  for (auto& c : m.points) c[100] = 50;
  m.points[2][100] = 60;  // not coincident with red and green
  m.press(100, 50);
  EXPECT_EQ(m.SelectedX, 100);
  m.move(120, 70);
  m.move(130, 80);
  // Only the release position counts: the points land at (130, 80), the old level is cleared, and
  // blue's point is left where it was.
  m.release(130, 80, true);
  EXPECT_EQ(m.points[0][130], 80);
  EXPECT_EQ(m.points[1][130], 80);
  EXPECT_EQ(m.points[0][100], -1);
  EXPECT_EQ(m.points[2][100], 60);
  EXPECT_EQ(m.points[2][130], -1);
  EXPECT_EQ(m.SelectedX, -1);

  // End points move only up and down, and a right release deletes nothing.
  m.press(2, 3);
  EXPECT_EQ(m.SelectedX, 0);
  m.move(40, 200);
  m.release(40, 200, false);
  EXPECT_EQ(m.points[0][0], 200);
  EXPECT_EQ(m.points[0][40], -1);
  // A right release on the level-255 end point keeps it at its default 255.
  m.press(255, 250);
  m.release(255, 250, false);
  EXPECT_EQ(m.points[0][255], 255);

  // A right release on an inner point deletes it.
  m.press(131, 79);
  m.release(131, 79, false);
  EXPECT_EQ(m.points[0][130], -1);
  EXPECT_EQ(m.points[1][130], -1);

  // Dragging onto another point of the curve replaces it.
  m.Add(50, 10);
  m.Add(60, 90);
  m.press(50, 10);
  m.move(60, 30);
  m.release(60, 30, true);
  EXPECT_EQ(m.points[0][60], 30);
  EXPECT_EQ(m.points[0][50], -1);

  // Dragging an inner point onto level 255 makes it the end point.
  m.press(60, 30);
  m.move(255, 40);
  m.release(255, 40, true);
  EXPECT_EQ(m.points[0][255], 40);
  m.press(255, 40);
  m.move(200, 45);
  // Once the dragged point becomes the level-255 end point, sideways moves keep it at 255.
  EXPECT_EQ(m.SelectedX, 255);
  m.release(200, 45, true);
  EXPECT_EQ(m.points[0][255], 45);
  EXPECT_EQ(m.points[0][200], -1);

  // A left click away from every point adds one to each shown curve only.
  m.band = PseudoColorCurves::Green;
  m.press(180, 150);
  m.release(180, 150, true);
  EXPECT_EQ(m.points[1][180], 150);
  EXPECT_EQ(m.points[0][180], -1);
  EXPECT_EQ(m.points[2][180], -1);
}

TEST(PseudoColorModel, InterpolationsFillTheTableWithinTheByteRange) {
  // The table is interleaved: band b of level L is at 3 L + b.
  std::array<uint8_t, 768> t{};
  // Values between the two points are truncated: 10 - L/3 gives 9.67 and 9.33 at levels 1 and 2,
  // both stored as 9.
  PseudoColorCurves::InterpolateLinear(1, {{0, 10}, {3, 9}}, t);
  EXPECT_EQ((std::array{t[1], t[4], t[7], t[10]}), (std::array<uint8_t, 4>{10, 9, 9, 9}));
  PseudoColorCurves::InterpolateLinear(0, {{0, 0}, {255, 255}}, t);
  for (int L = 0; L < 256; ++L) EXPECT_EQ(t[3 * L], L);
  // One point writes nothing.
  t.fill(7);
  PseudoColorCurves::InterpolateLinear(2, {{5, 100}}, t);
  EXPECT_EQ(t[3 * 5 + 2], 7);

  // Lagrange passes through its points, and its overshoot is clipped.
  const std::vector<std::pair<int, int>> points{{0, 0}, {40, 250}, {80, 5}, {120, 250}, {255, 255}};
  PseudoColorCurves::InterpolateLagrange(0, points, t);
  for (const auto& [x, y] : points) EXPECT_EQ(t[3 * x], y) << x;
  bool clippedHigh = false, clippedLow = false;
  for (int L = 0; L < 256; ++L) {
    double s = 0;
    for (size_t k = 0; k < points.size(); ++k) {
      double p = 1;
      for (size_t i = 0; i < points.size(); ++i)
        if (i != k) p *= double(L - points[i].first) / (points[k].first - points[i].first);
      s += points[k].second * p;
    }
    clippedHigh |= s > 255;
    clippedLow |= s < 0;
    if (s > 255) {
      EXPECT_EQ(t[3 * L], 255);
    }
    if (s < 0) {
      EXPECT_EQ(t[3 * L], 0);
    }
  }
  EXPECT_TRUE(clippedHigh);
  EXPECT_TRUE(clippedLow);
}

// ------------------------------------------------------------ the editor's window

TEST_F(Pseudocolor, SavingRightAfterOpeningWritesTheIdentity) {
  // The editor is opened directly, with its default identity curves.
  auto& editor = ::frmPseudoColor();
  EXPECT_EQ(editor.windowTitle(), "Pseudo Color");
  EXPECT_EQ(editor.CoordinateX->currentText(), "128");
  const QString path = remap("id.map");
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  clickButton(editor.Save);
  const auto& request = fakes().fileDialogs->requests.at(0);
  EXPECT_EQ(request.first, platform::FakeFileDialogs::Kind::Save);
  EXPECT_EQ(request.second.title, "Save Pseudo Color Map");
  EXPECT_EQ(request.second.initialFolder, home.path() + "/bin/remap");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_EQ(bytes.size(), 769);
  // The file is band-major, 256 bytes per band. An interleaved layout would give i / 3 here rather
  // than i % 256, so the identity tells the two layouts apart.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(static_cast<uint8_t>(bytes[i]), i % 256) << i;
  EXPECT_EQ(bytes[768], 0);
}

// A name typed without an extension is saved with ".map", which the map
// list and the load dialog look for; a name with an extension is kept.
TEST_F(Pseudocolor, AMapSavedWithoutAnExtensionGetsMap) {
  auto& editor = ::frmPseudoColor();
  const struct {
    const char *typed, *written;
  } cases[] = {{"mine", "mine.map"}, {"other.lut", "other.lut"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(remap(c.typed), 1));
    clickButton(editor.Save);
    QFile f(remap(c.written));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().size(), 769);
    // When ".map" is added, the name as typed must not also be written.
    if (QString(c.typed) != c.written) {
      EXPECT_FALSE(QFile::exists(remap(c.typed)));
    }
  }
}

TEST_F(Pseudocolor, AddRefusesWhatIsNoLevel) {
  choose(33);
  clickButton(dialog().Command1);
  auto& editor = ::frmPseudoColor();
  ASSERT_TRUE(editor.isVisible());
  const auto before = editor.curves.points;
  // Each case fails one rule: X is not a number, Y is empty, X is above 255, Y is below 0, or X is
  // below 0. Each shows one message and leaves every curve unchanged.
  for (auto [x, y] : {std::pair{"abc", "10"}, {"10", ""}, {"256", "10"}, {"10", "-1"}, {"-1", "5"}}) {
    fakes().messageBox->shown.clear();
    typeInto(editor.CoordinateX, x);
    typeInto(editor.CoordinateY, y);
    clickButton(editor.CommandAdd);
    EXPECT_EQ(shown().size(), 1) << x << " " << y;
    EXPECT_EQ(editor.curves.points, before);
  }
  typeInto(editor.CoordinateX, "64");
  typeInto(editor.CoordinateY, "12.5");
  clickButton(editor.CommandAdd);
  // A fractional Y is accepted and truncated: 12.5 becomes 12.
  EXPECT_EQ(editor.curves.points[1][64], 12);
}

// The user types a point's X and Y into the editor's lists and clicks Add:
// the point typed is added on every curve ("3" begins "32", "9" begins
// "96"); a level past 255 is refused with the message.
TEST_F(Pseudocolor, APointTypedIntoTheEditorIsThePointAdded) {
  openPhoto("camera.pgm");
  chooseItem("mnuEnhancePseudocolor");
  processEvents();
  auto& d = dialog();
  clickOption(d.CommandOptions[33]);
  ASSERT_TRUE(d.Command1->isVisible());
  click(d.Command1);
  processEvents();
  auto* editor = forms::loadedForm<forms::frmPseudoColor>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  const struct {
    const char *x, *y;
    bool added;
  } cases[] = {{"3", "9", true}, {"256", "9", false}, {"7", "25", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    fakes().messageBox->shown.clear();
    const auto before = editor->curves.points;
    // Keys are typed into the focused list, so the check on currentText catches any completion
    // from the list's entries.
    for (auto [list, text] : {std::pair{editor->CoordinateX, c.x}, {editor->CoordinateY, c.y}}) {
      ASSERT_TRUE(focusOn(list));
      typeKeys(text);
      EXPECT_EQ(list->currentText(), text);
    }
    click(editor->CommandAdd);
    processEvents();
    if (!c.added) {
      EXPECT_EQ(shown(), QStringList{"X and Y must be whole numbers from 0 to 255."});
      EXPECT_EQ(editor->curves.points, before);
      continue;
    }
    EXPECT_TRUE(shown().isEmpty());
    const int x = QString(c.x).toInt(), y = QString(c.y).toInt();
    // The point must appear at the same level on every curve.
    for (int band = 0; band < 3; ++band) EXPECT_EQ(editor->curves.points[band][x], y) << band;
  }
}

TEST_F(Pseudocolor, AMapDrawnSavedAndAppliedEndToEnd) {
  const int32_t camera = openPhoto("camera.pgm");
  auto& d = dialog();
  d.show();
  choose(33);
  clickButton(d.Command1);
  auto& editor = ::frmPseudoColor();
  EXPECT_TRUE(editor.isVisible());
  // Only red is shown, so the drags below change red while green and blue keep the identity.
  clickOption(editor.BandOption[1]);  // Red
  using E = forms::frmPseudoColor;
  // (0, 0) dragged to (0, 255); (255, 255) dragged to (255, 0), each with a
  // sideways wobble that end points ignore.
  editor.MouseDown(E::LevelToScreenX(0), E::LevelToScreenY(0));
  editor.MouseMove(E::LevelToScreenX(30), E::LevelToScreenY(128));
  editor.MouseMove(E::LevelToScreenX(3), E::LevelToScreenY(255));
  editor.MouseUp(E::LevelToScreenX(3), E::LevelToScreenY(255), true);
  editor.MouseDown(E::LevelToScreenX(255) + 20, E::LevelToScreenY(255) - 40);
  // The release lands 300 pixels below level 0, and the value becomes 0, as the Y field shows.
  editor.MouseMove(E::LevelToScreenX(200), E::LevelToScreenY(0) + 300);  // below the plot
  editor.MouseUp(E::LevelToScreenX(200), E::LevelToScreenY(0) + 300, true);
  EXPECT_EQ(editor.CoordinateY->currentText(), "0");
  EXPECT_EQ(editor.curves.points[0][0], 255);
  EXPECT_EQ(editor.curves.points[0][255], 0);
  EXPECT_EQ(editor.curves.points[1][0], 0);

  const QString path = remap("red.map");
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  // Saving into the remap folder also adds the file to the open dialog's list and selects it, so
  // apply uses it at once.
  clickButton(editor.Save);
  EXPECT_EQ(d.Combo1->currentText(), "red.map");
  EXPECT_EQ(d.Combo1->toolTip(), path);

  apply();
  ASSERT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
  const QString name = queuedNames().back();
  EXPECT_EQ(name, "camera.pgm_pseudo_remap21");
  const cv::Mat v = band(camera);
  const int32_t out = queuedHandle(name);
  cv::Mat r, g, b;
  band(out, 0).convertTo(r, CV_8U);
  band(out, 1).convertTo(g, CV_8U);
  band(out, 2).convertTo(b, CV_8U);
  // Red is the negative and green and blue are unchanged, matching the red curve drawn from (0,
  // 255) to (255, 0).
  EXPECT_EQ(cv::norm(r, cv::Mat(255 - v), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(g, v, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(b, v, cv::NORM_INF), 0);
}

// A map saved over a named pipe, a device or a hard-linked file, or on a
// full disk, says why and leaves the file as it was.
TEST_F(Pseudocolor, ASaveThatCannotReplaceTheFileSaysWhyAndKeepsIt) {
  auto& d = dialog();
  d.show();
  choose(33);
  auto& editor = ::frmPseudoColor();
  editor.show();
  // SpecialFiles gives the paths it could create; an empty path means that kind was not made, and
  // the case is skipped.
  const qelt::test::SpecialFiles special(home.path().toStdString());
  struct Case {
    std::string path;
    QString reason;
  } cases[] = {{special.fifo, "not a regular file"},
               {special.device, "not a regular file"},
               {special.hardLinked, "the file has other hard links"}};
  for (const Case& c : cases) {
    if (c.path.empty()) continue;
    SCOPED_TRACE(c.path);
    const QString path = QString::fromStdString(c.path);
    // The file's type is read before and after the save, so a save that replaced a pipe or device
    // with a plain file fails the check.
    const char kind = qelt::test::SpecialFiles::kind(c.path);
    fakes().messageBox->shown.clear();
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
    clickShown(editor.Save);
    EXPECT_EQ(shown(), QStringList{"Could not save the map file " + path + ": " + c.reason});
    EXPECT_EQ(qelt::test::SpecialFiles::kind(c.path), kind);
  }
  // The other name of the hard link must still read "shared".
  EXPECT_EQ(qelt::test::fileText(special.hardLink2), "shared");
  // No failed save may add an entry to the list.
  EXPECT_EQ(d.Combo1->count(), 0);

  qelt::test::SmallDisk disk(64);
  // The full-disk case needs a small disk to be mounted and is skipped when none can be.
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string map = disk.file("old.map");
  qelt::test::putText(map, "old map");
  disk.fill();
  fakes().messageBox->shown.clear();
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(QString::fromStdString(map), 1));
  clickShown(editor.Save);
  EXPECT_EQ(shown(), QStringList{"Could not save the map file " + QString::fromStdString(map) +
                                 ": No space left on device"});
  // The old content must survive a save that ran out of space.
  EXPECT_EQ(qelt::test::fileText(map), "old map");
  EXPECT_EQ(d.Combo1->count(), 0);
}

TEST_F(Pseudocolor, AFailedSaveSaysSoAndListsNothing) {
  auto& d = dialog();
  d.show();
  choose(33);
  auto& editor = ::frmPseudoColor();
  const QString path = home.path() + "/no/such/folder/x.map";
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  clickButton(editor.Save);
  ASSERT_EQ(shown().size(), 1);
  // Only the start of the message is checked, since the reason after the path is not fixed here.
  EXPECT_TRUE(shown()[0].startsWith("Could not save the map file " + path));
  EXPECT_EQ(d.Combo1->count(), 0);
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
