// The feature run (operation 39): its checks, the header and record it
// builds for each feature family (exact bytes on a small labelled fixture
// whose values are worked out by hand), the question box for values that
// are not numbers, and a run on the coins photograph checked against
// OpenCV's own component measures.
#include <cmath>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include "dialogs/analysis/frmFeatureResult.h"
#include "platform/WaitCursor.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

const QString kFixed =
    "1. Image name    \r\n2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n";
const QString kEnd = "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n";

// The segmented fixture, 20 x 26:
// - a filled rectangle, rows 2..5, columns 3..9 (area 28, centroid 3.5, 6,
//   perimeter 18, Euler number 1, aspect 7 / 4);
// - a one-pixel ring, rows 10..16, columns 12..18 (area 24, centroid 13, 15,
//   perimeter 24, Euler number 0, thinness 4 pi 24 / 24^2 = pi / 6);
// - two bars in column 21: row 12, columns 20..22 (area 3) and row 14,
//   columns 20..23 (area 4); row 13 is background there.
int segmented(int r, int c) {
  const bool rect = r >= 2 && r <= 5 && c >= 3 && c <= 9;
  const bool ring = r >= 10 && r <= 16 && c >= 12 && c <= 18 && !(r > 10 && r < 16 && c > 12 && c < 18);
  const bool bars = (r == 12 && c >= 20 && c <= 22) || (r == 14 && c >= 20 && c <= 23);
  return rect || ring || bars ? 255 : 0;
}
// The original: 10 on the rectangle's rows 2 and 3, 20 on its rows 4 and 5
// (mean 15, standard deviation 5, skew 0, energy 0.5, entropy 1 bit), times
// (b + 1) in band b.
int original(int b, int r, int) { return (r <= 3 ? 10 : 20) * (b + 1); }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString formatted(double v) { return QString::asprintf("%.6f", v); }

class FeatureRun : public FeatureFolderTest {
 protected:
  QString file() const { return folder() + "run.txt"; }

  // Queues the fixture with an original of `bands` bands and prepares the
  // Features tab as the user does: the tab opened from the Analysis menu,
  // original and segmented image chosen, the point typed, a new file chosen
  // with "Save as ..." (unless `chooseFile` is false).
  forms::frmAnalysis& prepare(int bands, const QString& row = "3", const QString& col = "4",
                              bool chooseFile = true) {
    auto& m = ::frmMain();
    closeAllBut(m, 0);
    orig_ = storeByteImage(20, 26, bands, original);
    seg_ = storeGray(20, 26, segmented);
    m.AddImage2Queue(orig_, "orig", -1);
    m.AddImage2Queue(seg_, "seg", -1);
    processEvents();
    auto& a = analysis();
    openAt("mnuAnalysisFeatures");
    clickCaption(&a);
    pick(a.ImList3, "orig");
    pick(a.ImList2, "seg");
    EXPECT_EQ(m.GetCurrentImageString(), "orig");
    type(a.FeatureRow, row);
    type(a.FeatureCol, col);
    QFile::remove(file());
    if (chooseFile) chooseNewFile(a);
    return a;
  }
  // The user chooses the feature file, not there yet, with "Save as ...":
  // no header, the result window emptied.
  void chooseNewFile(forms::frmAnalysis& a) {
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(file(), 2));
    clickShown(a.cmdSaveAs);
    ASSERT_EQ(a.FeatureFilePath, file());
    ASSERT_TRUE(a.FeatureFileHeader.isEmpty());
    ASSERT_TRUE(::frmFeatureResult().text().isEmpty());
  }
  // Runs the feature extraction; answers the messages shown.
  QStringList run(forms::frmAnalysis& a) {
    shownTexts();
    live_ = liveImages();
    EXPECT_EQ(a.Operations.chosen().value, 39);
    clickShown(a.Apply);
    EXPECT_EQ(liveImages(), live_) << "the run frees every image it made";
    EXPECT_FALSE(platform::WaitCursor::showing());
    return shownTexts();
  }
  static void untickAll(forms::frmAnalysis& a) {
    for (QCheckBox* b : a.Features->findChildren<QCheckBox*>()) tick(b, false);
  }

  int32_t orig_ = 0, seg_ = 0;
  size_t live_ = 0;
};

TEST_F(FeatureRun, ChecksComeBeforeAnyImageIsMade) {
  // No file chosen yet.
  auto& a = prepare(1, "3", "4", false);
  EXPECT_EQ(run(a), QStringList{"Please give a feature file name by click 'Save as' button."});
  chooseNewFile(a);
  for (auto [row, col] : {std::pair{"", "4"}, {"3", ""}}) {
    type(a.FeatureRow, row);
    type(a.FeatureCol, col);
    EXPECT_EQ(run(a), QStringList{"Please give a column or row number."});
  }
  EXPECT_EQ(readAll(file()), "<missing>");
  // Run-time failures: a point past the edge, a size that is no number.
  // A text that is no whole number names its field on the line below.
  struct Case {
    const char *row, *col, *height;
    QString takes;
  };
  const QString row = "\nRow: a whole number from -32768 to 32767.";
  const QString height = "\nHeight: a whole number from 1 to 32767.";
  for (const Case& c : {Case{"20", "4", "10", ""}, Case{"3", "26", "10", ""}, Case{"-1", "4", "10", ""},
                        Case{"3", "4", "x", height}, Case{"40000", "4", "10", row},
                        Case{"12.5", "4", "10", row}, Case{"3", "4", "2.5", height}}) {
    SCOPED_TRACE(c.row);
    type(a.FeatureRow, c.row);
    type(a.FeatureCol, c.col);
    tick(a.sProjections, true);
    type(a.feature_project_height, c.height);
    EXPECT_EQ(run(a), QStringList{"please check you input parameter(s)." + c.takes});
    EXPECT_EQ(readAll(file()), "<missing>");
  }
}

// Header lines after the three fixed ones, and the record's values after
// name, row and column, for one selection.
TEST_F(FeatureRun, HeaderAndRecordFollowTheSelection) {
  struct Case {
    const char* what;
    int bands;
    const char *row, *col;
    std::vector<QCheckBox* forms::AnalysisFeatureControls::*> ticked;
    QStringList lines;
    QString values;
  };
  using C = forms::AnalysisFeatureControls;
  const QString pi6 = formatted(M_PI / 6), thinRect = formatted(4 * M_PI * 28 / (18.0 * 18.0));
  const Case cases[] = {
      {"nothing ticked", 1, "3", "4", {}, {}, ""},
      {"area", 1, "3", "4", {&C::BArea}, {"4. Area   "}, " 28"},
      {"centroid and aspect", 1, "3", "4", {&C::Bcentorid, &C::SAspectratio},
       {"4. Centroid (row, column)   ", "5. Aspect ratio    "}, " 3.5 6 1.750000"},
      {"area, centroid and aspect", 1, "3", "4", {&C::BArea, &C::Bcentorid, &C::SAspectratio},
       {"4. Area   ", "5. Centroid (row, column)   ", "6. Aspect ratio    "}, " 28 3.5 6 1.750000"},
      {"the rectangle's perimeter, Euler number and thinness", 1, "5", "9",
       {&C::SPerimeter, &C::SEulernumber, &C::SThinness},
       {"4. Perimeter    ", "5. Euler number    ", "6. Thinness    "}, " 18 1 " + thinRect},
      {"every binary feature of the ring", 1, "10", "15",
       {&C::BArea, &C::Bcentorid, &C::BOrientation, &C::SPerimeter, &C::SEulernumber, &C::SThinness,
        &C::SAspectratio},
       {"4. Area   ", "5. Centroid (row, column)   ",
        "6. Orientation (Axis of least second moment)    ", "7. Perimeter    ", "8. Euler number    ",
        "9. Thinness    ", "10. Aspect ratio    "},
       " 24 13 15 0 24 0 " + pi6 + " 1.000000"},
      {"projection", 1, "3", "4", {&C::sProjections}, {"4. Projection   (Height: 10  Width: 10)"},
       QString(" 10").repeated(20)},
      {"rst1 and rst2", 1, "3", "4", {},
       {"4. RST1    ", "5. RST2    "},
       " 0.187500 " + formatted(77.0 * 77.0 / (784.0 * 784.0))},
      {"histogram, one band", 1, "3", "4",
       {&C::hist_mean, &C::hist_stddev, &C::hist_skew, &C::hist_energy, &C::hist_entropy},
       {"4. Histo_Mean    ", "5. Histo_Standard_Deviation    ", "6. Histo_Skew    ",
        "7. Histo_Energy    ", "8. Histo_Entropy    "},
       " 15.000000 5.000000 0.000000 0.500000 1.000000"},
      {"histogram, three bands", 3, "3", "4", {&C::hist_mean, &C::hist_entropy},
       {"4. Histo_Mean_Band0", "5. Histo_Mean_Band1", "6. Histo_Mean_Band2", "7. Histo_Entropy_Band0",
        "8. Histo_Entropy_Band1", "9. Histo_Entropy_Band2"},
       " 15.000000 30.000000 45.000000 1.000000 1.000000 1.000000"},
      {"histogram, two bands", 2, "3", "4", {&C::hist_mean, &C::hist_entropy, &C::BArea},
       {"4. Area   "}, " 28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& a = prepare(c.bands, c.row, c.col);
    untickAll(a);
    for (auto box : c.ticked) tick(a.*box, true);
    if (QString(c.what).startsWith("rst")) {
      tick(a.rst[0], true);
      tick(a.rst[1], true);
    }
    EXPECT_EQ(run(a), QStringList());
    QString header = QString("Qeltbench feature file for image with %1 band\r\n").arg(c.bands) + kFixed;
    for (const QString& l : c.lines) header += l + "\r\n";
    header += kEnd;
    const QString record = QString("orig %1 %2").arg(c.row, c.col) + c.values + " \r\n";
    EXPECT_EQ(QString::fromUtf8(readAll(file())), header + record + "\r\n");
    EXPECT_EQ(::frmFeatureResult().text(), header + record);
    EXPECT_EQ(a.FeatureFileHeader, header);
  }
}

TEST_F(FeatureRun, TextureLinesCarryTheDistanceAsTyped) {
  auto& a = prepare(1);
  untickAll(a);
  clickShown(a.TextureSelectAll);
  // The distance is a whole number: a fraction is refused, nothing written.
  type(a.text_distance, "2.5");
  EXPECT_EQ(run(a), QStringList{"please check you input parameter(s).\nTexture distance (pixels): a whole number from 1 to 32767."});
  EXPECT_EQ(readAll(file()), "<missing>");
  type(a.text_distance, "3");
  ConsoleRecorder console;
  EXPECT_EQ(run(a), QStringList());
  // Every call got the distance typed.
  const QStringList calls = console.calls("TextureFeature");
  ASSERT_EQ(calls.size(), 5);
  const int codes[] = {1, 2, 4, 16, 256};
  const char* names[] = {"Texture energy average  (Texture Distance: 3)", "Texture energy range    ",
                         "Inertia average (Texture Distance: 3)", "Inertia range    ",
                         "Correlation average (Texture Distance: 3)", "Correlation range    ",
                         "Inverse diff average (Texture Distance: 3)", "Inverse diff range    ",
                         "Texture entropy average (Texture Distance: 3)", "Texture entropy range"};
  QString lines, values;
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(calls[k].endsWith(QString(", 3, 4, 3, %1").arg(codes[k]))) << calls[k].toStdString();
    const qelt::Variant v = ImagingOp().TextureFeature(orig_, ImagingOp().Label(seg_), 3, 4, 3, codes[k]);
    ASSERT_EQ(v.size(), 2u);
    values += " " + formatted(v.at(0)) + " " + formatted(v.at(1));
    lines += QString("%1. %2\r\n").arg(4 + 2 * k).arg(names[2 * k]);
    lines += QString("%1. %2\r\n").arg(5 + 2 * k).arg(names[2 * k + 1]);
  }
  const QString header = "Qeltbench feature file for image with 1 band\r\n" + kFixed + lines + kEnd;
  EXPECT_EQ(QString::fromUtf8(readAll(file())), header + "orig 3 4" + values + " \r\n\r\n");
}

TEST_F(FeatureRun, SpectralLinesTakeTheirElementsByBand) {
  struct Case {
    int bands;
    const char *rings, *sectors;
    QStringList labels;  // after the number
    std::vector<int> elements;
  };
  const Case cases[] = {
      {1, "3", "3", {"Spectral_DC", "Ring1", "Ring2", "Ring3", "Sector1", "Sector2", "Sector3"},
       {3, 4, 5, 6, 7, 8, 9}},
      {1, "0", "2", {"Spectral_DC", "Sector1", "Sector2"}, {3, 4, 5}},
      {1, "0", "0", {"Spectral_DC"}, {3}},
      {3, "3", "3", {}, {}},
      {2, "1", "0", {"Spectral_DC_Band0", "Ring1_Band0", "Spectral_DC_Band1", "Ring1_Band1"}, {3, 4, 5, 6}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.bands);
    if (c.labels.isEmpty()) {
      for (int b = 0; b < 3; ++b) {
        c.labels << QString("Spectral_DC_Band%1").arg(b);
        c.elements.push_back(3 + 7 * b);
        for (int i = 1; i <= 3; ++i) {
          c.labels << QString("Ring%1_Band%2").arg(i).arg(b);
          c.elements.push_back(3 + 7 * b + i);
        }
        for (int j = 1; j <= 3; ++j) {
          c.labels << QString("Sector%1_Band%2").arg(j).arg(b);
          c.elements.push_back(3 + 7 * b + 3 + j);
        }
      }
      ASSERT_EQ(c.labels.size(), 21);
    }
    auto& a = prepare(c.bands);
    untickAll(a);
    clickShown(a.selectspctralfeatures);
    type(a.spect_band, c.rings);
    type(a.spect_sector, c.sectors);
    EXPECT_EQ(run(a), QStringList());
    const qelt::Variant v = ImagingOp().Spectral_feature(orig_, ImagingOp().Label(seg_),
                                                         QString(c.rings).toInt(), QString(c.sectors).toInt(), 3, 4);
    // The DC value by hand: (sum of the object's values)^2 / box size.
    for (int b = 0; b < c.bands; ++b)
      EXPECT_DOUBLE_EQ(v.at(3 + b * (1 + QString(c.rings).toInt() + QString(c.sectors).toInt())),
                       std::pow(420.0 * (b + 1), 2) / 28.0);
    QString lines, values;
    for (int i = 0; i < c.labels.size(); ++i) {
      lines += QString("%1. %2\r\n").arg(4 + i).arg(c.labels[i]);
      values += " " + formatted(v.at(c.elements[i]));
    }
    const QString header =
        QString("Qeltbench feature file for image with %1 band\r\n").arg(c.bands) + kFixed + lines + kEnd;
    EXPECT_EQ(QString::fromUtf8(readAll(file())), header + "orig 3 4" + values + " \r\n\r\n");
  }
}

TEST_F(FeatureRun, NameAndClassKeepTheirFieldsWhole) {
  auto& m = ::frmMain();
  auto& a = prepare(1);
  m.AddImage2Queue(ImagingOp().Duplicate_Image(orig_), "camera.pgm_high pass", -1);
  processEvents();
  clickCaption(&a);
  pick(a.ImList3, "camera.pgm_high pass");
  ASSERT_EQ(m.GetCurrentImageString(), "camera.pgm_high pass");
  untickAll(a);
  tick(a.BArea, true);
  type(a.feature_class, "class A");
  EXPECT_EQ(run(a), QStringList());
  EXPECT_TRUE(readAll(file()).endsWith("\r\ncamera.pgm_high_pass 3 4 28 class_A\r\n\r\n"));
}

// The original's and the segmented image's names typed letter for letter
// are those images, as the entries chosen from the lists are: the typed
// original becomes the current image, which the record names, and the
// typed segmented image's object is measured. A name no image has is
// refused with the dialog's message and the reason, and nothing is written.
TEST_F(FeatureRun, TypedImageNamesAreThoseImages) {
  auto& m = ::frmMain();
  auto& a = prepare(1);
  m.AddImage2Queue(storeGray(20, 26, [](int, int) { return 0; }), "blank.pgm", -1);
  processEvents();
  clickCaption(&a);  // back into the dialog, which reads the queue
  // Other entries chosen first, which the typed names must not leave in force.
  pick(a.ImList3, "blank.pgm");
  pick(a.ImList2, "orig");
  ASSERT_EQ(m.GetCurrentImageString(), "blank.pgm");
  untickAll(a);
  tick(a.BArea, true);
  tick(a.Bcentorid, true);
  ASSERT_TRUE(typeInto(a.ImList3, "orig"));
  ASSERT_TRUE(typeInto(a.ImList2, "seg"));
  EXPECT_EQ(run(a), QStringList());
  EXPECT_TRUE(readAll(file()).endsWith("\r\norig 3 4 28 3.5 6 \r\n\r\n")) << readAll(file()).toStdString();
  EXPECT_EQ(m.GetCurrentImageString(), "orig");
  EXPECT_EQ(a.ImList2->currentIndex(), a.ImList2->findText("seg"));

  struct Refused {
    QComboBox* list;
    QString typed;
  };
  for (const Refused& c : {Refused{a.ImList3, "orig.pgm"}, Refused{a.ImList2, "seg "}, Refused{a.ImList2, "Seg"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    QFile::remove(file());
    pick(a.ImList3, "orig");
    pick(a.ImList2, "seg");
    ASSERT_TRUE(typeInto(c.list, c.typed));
    EXPECT_EQ(run(a), QStringList{"please check you input parameter(s).\nNo image named \"" + c.typed + "\" is open."});
    EXPECT_EQ(readAll(file()), "<missing>");
  }
}

TEST_F(FeatureRun, ValuesThatAreNoNumbersAskBeforeWriting) {
  // A float original with an infinite value in the object: its mean is
  // infinite and its standard deviation not a number.
  qelt::Image im;
  ASSERT_TRUE(qelt::Image::make(im, 1, 20, 26, qelt::FLOAT));
  im.bands[0].setTo(1.0f);
  im.bands[0].at<float>(3, 4) = INFINITY;
  const QString question = "Feature function(s) output error(s): \r\ninf\r\nnan.\r\n\r\n"
                           "Do you want to write to the feature file?";
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    auto& a = prepare(1);
    const int32_t nanOrig = storeImage(im.clone());
    ::frmMain().AddImage2Queue(nanOrig, "nanorig", -1);
    processEvents();
    clickCaption(&a);
    pick(a.ImList3, "nanorig");
    untickAll(a);
    tick(a.hist_mean, true);
    tick(a.hist_stddev, true);
    tick(a.BArea, true);
    fakes().messageBox->answers.push_back(yes ? platform::MsgAnswer::Yes : platform::MsgAnswer::No);
    fakes().messageBox->shown.clear();
    clickShown(a.Apply);
    ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
    const auto& box = fakes().messageBox->shown[0];
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(box.icon, platform::MsgIcon::Question);
    const QString header = "Qeltbench feature file for image with 1 band\r\n" + kFixed +
                           "4. Area   \r\n5. Histo_Mean    \r\n6. Histo_Standard_Deviation    \r\n" + kEnd;
    const QString record = "nanorig 3 4 28 inf nan \r\n";
    EXPECT_EQ(QString::fromUtf8(readAll(file())), yes ? header + record + "\r\n" : "<missing>");
    EXPECT_EQ(::frmFeatureResult().text(), yes ? header + "\r\n" + record : "");
    shownTexts();
  }
}

TEST_F(FeatureRun, TypedNameReadsTheFilesHeaderFirst) {
  auto& a = prepare(1);
  untickAll(a);
  tick(a.BArea, true);
  EXPECT_EQ(run(a), QStringList());  // a new file: header and record
  // Another file chosen meanwhile with "Save as ..." (its header read, its
  // text shown), then this file's name typed again: its header is read
  // before the run, which adds a record under it.
  {
    QFile other(folder() + "other.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("other header\r\n*** END\r\n\r\nother 1 2 3 \r\n");
  }
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(folder() + "other.txt", 2));
  clickShown(a.cmdSaveAs);
  ASSERT_TRUE(a.FeatureFileHeader.startsWith("other header")) << a.FeatureFileHeader.toStdString();
  type(a.cmbFileName, "run");
  EXPECT_TRUE(a.FeatureFileNameTyped);
  EXPECT_EQ(a.FeatureFilePath, file());
  EXPECT_EQ(run(a), QStringList());
  EXPECT_FALSE(a.FeatureFileNameTyped);
  const QByteArray bytes = readAll(file());
  EXPECT_EQ(bytes.count("*** END OF HEADER"), 1);
  EXPECT_TRUE(bytes.endsWith("\r\n\r\norig 3 4 28 \r\n\r\norig 3 4 28 \r\n\r\n"));
}

TEST_F(FeatureRun, CoinMeasuresMatchOpenCVAndDoNotChangeUnderRotation) {
  auto& m = ::frmMain();
  const int32_t coins = openPhotograph(m, "coins.pgm");
  const cv::Mat gray = stored(coins)->bands[0];
  cv::Mat bin;
  cv::threshold(gray, bin, 107, 255, cv::THRESH_BINARY);
  const auto queueGray = [&](const cv::Mat& mat, const QString& name) {
    qelt::Image t;
    EXPECT_TRUE(qelt::Image::make(t, 1, mat.rows, mat.cols, qelt::BYTE));
    mat.copyTo(t.bands[0]);
    m.AddImage2Queue(storeImage(std::move(t)), name, -1);
    processEvents();
  };
  queueGray(bin, "coins_threshold");
  cv::Mat rotatedBin, rotatedGray;
  cv::rotate(bin, rotatedBin, cv::ROTATE_90_CLOCKWISE);
  cv::rotate(gray, rotatedGray, cv::ROTATE_90_CLOCKWISE);
  queueGray(rotatedGray, "coins_rotated");
  queueGray(rotatedBin, "coins_rotated_threshold");

  auto& a = analysis();
  openAt("mnuAnalysisFeatures");
  clickCaption(&a);
  QFile::remove(file());
  chooseNewFile(a);
  untickAll(a);
  for (QCheckBox* b : {a.BArea, a.Bcentorid}) tick(b, true);
  clickShown(a.RSTSelectAll);
  const auto measure = [&](const QString& orig, const QString& seg, int row, int col) {
    pick(a.ImList3, orig);
    pick(a.ImList2, seg);
    type(a.FeatureRow, QString::number(row));
    type(a.FeatureCol, QString::number(col));
    EXPECT_EQ(run(a), QStringList());
    const QStringList records = QString::fromUtf8(readAll(file())).split("\r\n", Qt::SkipEmptyParts);
    return records.last().split(' ');
  };
  const QStringList fields = measure("coins.pgm", "coins_threshold", 186, 347);
  // name, row, column, area, centroid row and column, seven moments, class
  ASSERT_EQ(fields.size(), 3 + 1 + 2 + 7 + 1);
  EXPECT_EQ(fields[0], "coins.pgm");

  cv::Mat labels, stats, centroids;
  cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
  const int coin = labels.at<int32_t>(186, 347);
  ASSERT_GT(coin, 0);
  EXPECT_EQ(fields[3].toInt(), stats.at<int32_t>(coin, cv::CC_STAT_AREA));
  EXPECT_NEAR(fields[4].toDouble(), centroids.at<double>(coin, 1), 1e-9);
  EXPECT_NEAR(fields[5].toDouble(), centroids.at<double>(coin, 0), 1e-9);

  // The same coin after a quarter turn clockwise: row r, column c moves to
  // row c, column rows - 1 - r.
  const QStringList turned = measure("coins_rotated", "coins_rotated_threshold", 347, bin.rows - 1 - 186);
  ASSERT_EQ(turned.size(), fields.size());
  EXPECT_EQ(turned[3], fields[3]);
  for (int k = 0; k < 7; ++k) {
    const double x = fields[6 + k].toDouble(), y = turned[6 + k].toDouble();
    EXPECT_NEAR(x, y, 1e-6 * std::max(std::fabs(x), std::fabs(y)) + 1e-6) << "rst" << k + 1;
  }
  EXPECT_GT(fields[6].toDouble(), 0.15);  // a disc's first moment is near 1 / (2 pi)

  // Two runs with one selection: one header, two records; one feature more
  // is refused and leaves the file as it was.
  const QByteArray twoRuns = readAll(file());
  EXPECT_EQ(twoRuns.count("*** END OF HEADER"), 1);
  EXPECT_EQ(QString::fromUtf8(twoRuns).split("\r\n", Qt::SkipEmptyParts).size(), 1 + 3 + 1 + 1 + 7 + 1 + 2);
  tick(a.SPerimeter, true);
  EXPECT_EQ(run(a), QStringList{"The features selection has been changed. Please choose another feature file name."});
  EXPECT_EQ(readAll(file()), twoRuns);
}

}  // namespace
