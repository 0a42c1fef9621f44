/*
 * Measures the labelled object at the Features tab's row and column and builds one feature-file
 * record: a header of numbered feature lines and one data line of blank-separated fields. go()
 * checks the inputs, duplicates the chosen images and labels the segmented copy. It then runs the
 * five feature groups in a fixed order; each adds header lines through headerLine and values
 * through append, which collects every value that does not read as a finite number. The record is
 * stored directly, or only after the user agrees when some values failed. A missing image or an
 * outside point throws RuntimeFailure and stops the run.
 */
#include "dialogs/analysis/FeatureRun.h"

#include <cmath>

#include <QStringList>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "platform/MessageBox.h"

namespace forms {

using namespace analysis;

namespace {

// Header and data lines end with CR LF.
const QString kCRLF = QStringLiteral("\r\n");

// A value as text with no formatting: whole numbers without decimals, others
// in up to 15 significant digits; an empty answer is an empty text.
QString plainText(double v) {
  // Finite whole values of size below 1e15 print as integers, so 3.0 gives "3". Fractions such as
  // 2.5, non-finite values and larger values take the 'g' path instead.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 15);
}

QString plainText(const qelt::Variant& v) {
  if (v.isNumber()) return plainText(v.number());
  if (v.isText()) return QString::fromStdString(v.text());
  return QString();
}

// "0.000000": at least one digit before the point, exactly six after it.
QString sixPlaces(double v) { return QString::asprintf("%.6f", v); }

// False both when the text does not parse and when it parses to an infinite or NaN value; append
// lists such texts as errors.
bool readsAsNumber(const QString& t) {
  const auto r = common::tryDouble(t);
  return r && std::isfinite(*r);
}

// Record fields are separated by single blanks: blanks inside a field would
// shift every field after it.
QString asField(QString t) {
  // For example "My image.tif" becomes "My_image.tif".
  for (QChar& ch : t)
    if (ch.isSpace()) ch = QLatin1Char('_');
  return t;
}

// One feature run: its texts, its counters and the images it made (kept in
// the dispatcher's run, so they are freed whichever way it ends).
class FeatureRun {
 public:
  // run.form is the analysis dialog whose Features tab supplies every box the run reads.
  explicit FeatureRun(AnalysisRun& run) : run_(run), f_(run.form) {}

  void go();

 private:
  // A server image the run cannot do without: no image stops the run.
  int32_t need(int32_t h) {
    if (h <= 0) throw RuntimeFailure();
    return run_.keep(h);
  }
  // The object point, read again for every feature (16-bit, halves to even);
  // a point outside the segmented image stops the run.
  std::pair<int32_t, int32_t> point() {
    const int16_t r = whole16(f_.FeatureRow), c = whole16(f_.FeatureCol);
    if (r < 0 || c < 0 || r >= rows_ || c >= cols_) throw RuntimeFailure();
    return {r, c};
  }
  // Element i of an array answer; a missing element stops the run.
  static double element(const qelt::Variant& v, qsizetype i) {
    if (!v.isArray() || i < 0 || static_cast<size_t>(i) >= v.array().size()) throw RuntimeFailure();
    return v.array()[static_cast<size_t>(i)];
  }
  void headerLine(const QString& label) {
    // Header numbers count features, not data fields: Centroid writes two fields and Projection
    // writes h + w fields under one numbered line.
    header_ += QString::number(featureNumber_) + label + kCRLF;
    // The number is a 16-bit integer: going past its range is an overflow.
    if (featureNumber_ == INT16_MAX) throw common::NumberTextError(common::NumberFailure::Overflow);
    ++featureNumber_;
  }
  // Appends a value's text to the data line, then tests the unformatted text.
  void append(const QString& shown, const QString& plain) {
    data_ += QLatin1Char(' ') + shown;
    if (!readsAsNumber(plain)) errors_ << plain;
  }
  // Both texts come from plainText, so the field and the tested text are identical.
  void appendPlain(double v) { append(plainText(v), plainText(v)); }
  void appendPlain(const qelt::Variant& v) { append(plainText(v), plainText(v)); }
  // The field shows six decimals, while the error test and the error list use plainText, so a
  // failing value is reported unformatted.
  void appendSix(double v) { append(sixPlaces(v), plainText(v)); }

  void binaryObjectFeatures();
  void momentFeatures();
  void histogramFeatures();
  void textureFeatures();
  void spectralFeatures();
  // go() uses this to decide whether a luminance image is needed.
  bool anyTexture() const {
    for (const QCheckBox* b :
         {f_.text_energy, f_.text_inertia, f_.text_correlation, f_.text_inverse, f_.text_entropy})
      if (value(b) == 1) return true;
    return false;
  }

  AnalysisRun& run_;
  frmAnalysis& f_;
  QString header_, data_;
  QStringList errors_;
  int16_t featureNumber_ = 4;
  // The band count of the original image; the histogram and spectral layouts and the texture
  // source depend on it.
  int32_t bands_ = 0;
  int32_t rows_ = 0, cols_ = 0;  // of the labelled image
  // Server image handles kept in the run; they stay zero until go() makes them.
  int32_t labelled_ = 0, original_ = 0, luminance_ = 0;
};

void FeatureRun::go() {
  // A run without a feature file path is refused with a message before any image is made.
  if (f_.FeatureFilePath.isEmpty())
    run_.refuse(QStringLiteral("Please give a feature file name by click 'Save as' button."));
  // A typed file name has its header loaded once, and the flag is then cleared so later runs skip
  // the load.
  if (f_.FeatureFileNameTyped) {
    f_.LoadFeatureFileHeader();
    f_.FeatureFileNameTyped = false;
  }
  if (text(f_.FeatureRow).isEmpty() || text(f_.FeatureCol).isEmpty())
    run_.refuse(QStringLiteral("Please give a column or row number."));

  // ImList3 names the original image used by the histogram, texture and spectral features; ImList2
  // names the segmented image that gets labelled.
  const int32_t original = pickedImage(run_.run, f_.ImList3);
  bands_ = ImagingOp().GetNoOfBands_Image(original);
  featureNumber_ = 4;
  // The first three header lines and data fields are fixed: image name, row and column.
  header_ = QStringLiteral("Qeltbench feature file for image with ") + QString::number(bands_) +
            QStringLiteral(" band") + kCRLF + QStringLiteral("1. Image name    ") + kCRLF +
            QStringLiteral("2. Object's row coordinate    ") + kCRLF +
            QStringLiteral("3. Object's column coordinate    ") + kCRLF;
  // The row and column fields are the box texts as typed, while the features use point(), which
  // rounds them to 16-bit integers.
  data_ = asField(mainWindow().GetCurrentImageString()) + QLatin1Char(' ') + text(f_.FeatureRow) +
          QLatin1Char(' ') + text(f_.FeatureCol);

  const int32_t segmentedCopy = need(ImagingOp().Duplicate_Image(pickedImage(run_.run, f_.ImList2)));
  original_ = need(ImagingOp().Duplicate_Image(original));
  if (bands_ != 1 || anyTexture()) {
    // Texture features of a three-band image are measured on its luminance;
    // for other band counts the copy is made but not used.
    const int32_t copy = need(ImagingOp().Duplicate_Image(original));
    luminance_ = run_.keep(ImagingOp().Luminance_Image(copy));
    // A failed luminance image stops the run only when a three-band image needs it for textures;
    // otherwise luminance_ may stay unused.
    if (luminance_ <= 0 && bands_ == 3 && anyTexture()) throw RuntimeFailure();
  }
  // Labelling works on the segmented copy, and the labelled image's size bounds every point()
  // check.
  labelled_ = need(ImagingOp().Label(segmentedCopy));
  rows_ = ImagingOp().GetNoOfRows_Image(labelled_);
  cols_ = ImagingOp().GetNoOfCols_Image(labelled_);
  // Errors from an earlier run are dropped before any value is appended.
  errors_.clear();

  // This call order fixes the order of header lines and data fields: binary object, moment,
  // histogram, texture, spectral.
  binaryObjectFeatures();
  momentFeatures();
  histogramFeatures();
  textureFeatures();
  spectralFeatures();

  header_ += QStringLiteral("*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***") + kCRLF + kCRLF;
  // The class box gives the last field of the data line; an empty class still adds its separating
  // blank.
  data_ += QLatin1Char(' ') + asField(text(f_.feature_class)) + kCRLF;

  using Store = AnalysisFeatureControls::StoreForm;
  // When values failed, each unformatted text is shown on its own line and the user decides;
  // answering No writes nothing, but the run still stops below.
  if (!errors_.isEmpty()) {
    const QString question = QStringLiteral("Feature function(s) output error(s): ") + kCRLF +
                             errors_.join(kCRLF) + QStringLiteral(".") + kCRLF + kCRLF +
                             QStringLiteral("Do you want to write to the feature file?");
    if (platform::msgBox(question, platform::MsgButtons::YesNo, platform::MsgIcon::Question, QString(),
                         &f_) == platform::MsgAnswer::Yes)
      f_.StoreFeatureRecord(header_, data_, Store::AfterErrors);
  } else {
    f_.StoreFeatureRecord(header_, data_, Store::Plain);
  }
  // Ends the command: the run's images are freed, nothing is queued.
  run_.run.stop();
}

void FeatureRun::binaryObjectFeatures() {
  auto& op = ImagingOp();
  // Each check box adds its header line before the point is read, so when the point then fails
  // nothing is stored.
  if (value(f_.BArea) == 1) {
    headerLine(QStringLiteral(". Area   "));
    const auto [r, c] = point();
    appendPlain(op.Area(labelled_, r, c));
  }
  if (value(f_.Bcentorid) == 1) {
    headerLine(QStringLiteral(". Centroid (row, column)   "));
    const auto [r, c] = point();
    // The two elements are written as two fields under one header line, in the label's row, column
    // order.
    const qelt::Variant v = op.CentroID(labelled_, r, c);
    appendPlain(element(v, 0));
    appendPlain(element(v, 1));
  }
  const std::pair<QCheckBox*, const char*> single[] = {
      {f_.BOrientation, ". Orientation (Axis of least second moment)    "},
      {f_.SPerimeter, ". Perimeter    "},
      {f_.SEulernumber, ". Euler number    "}};
  // One loop serves three features with the same layout; the box pointer picks which server call
  // measures each one.
  for (const auto& [box, label] : single) {
    if (value(box) != 1) continue;
    headerLine(QString::fromLatin1(label));
    const auto [r, c] = point();
    if (box == f_.BOrientation) appendPlain(op.Orientation(labelled_, r, c));
    else if (box == f_.SPerimeter) appendPlain(op.Perimeter(labelled_, r, c));
    else appendPlain(op.euler(labelled_, r, c));
  }
  if (value(f_.sProjections) == 1) {
    // The answer must hold at least h + w elements, so heights of 4 and widths of 6 write ten
    // fields; a sum of zero or less writes none.
    const int16_t h = whole16(f_.feature_project_height);
    const int16_t w = whole16(f_.feature_project_width);
    headerLine(QStringLiteral(". Projection   (Height: ") + QString::number(h) +
               QStringLiteral("  Width: ") + QString::number(w) + QStringLiteral(")"));
    const auto [r, c] = point();
    const qelt::Variant v = op.Projection(labelled_, r, c, h, w);
    for (int i = 0; i < int(h) + int(w); ++i) appendPlain(element(v, i));
  }
  if (value(f_.SThinness) == 1) {
    headerLine(QStringLiteral(". Thinness    "));
    const auto [r, c] = point();
    // Thinness and Aspect answers are taken with number() directly, not through element.
    appendSix(op.Thinness(labelled_, r, c).number());
  }
  if (value(f_.SAspectratio) == 1) {
    headerLine(QStringLiteral(". Aspect ratio    "));
    const auto [r, c] = point();
    appendSix(op.Aspect(labelled_, r, c).number());
  }
}

void FeatureRun::momentFeatures() {
  // The point is checked and the RST answer fetched before any box is tested, so an outside point
  // stops the run here even with no RST box checked.
  const auto [r, c] = point();
  const qelt::Variant v = ImagingOp().Rst_invariant(labelled_, r, c);
  // Box k writes element k − 1, so RST3 is element 2; unchecked boxes are skipped without using a
  // header number.
  for (int k = 1; k <= 7; ++k) {
    if (value(f_.rst[k - 1]) != 1) continue;
    headerLine(QStringLiteral(". RST%1    ").arg(k));
    appendSix(element(v, k - 1));
  }
}

void FeatureRun::histogramFeatures() {
  const auto [r, c] = point();
  const qelt::Variant v = ImagingOp().Hist_Feature(original_, labelled_, r, c);
  const std::pair<QCheckBox*, const char*> features[] = {
      {f_.hist_mean, "Mean"},
      {f_.hist_stddev, "Standard_Deviation"},
      {f_.hist_skew, "Skew"},
      {f_.hist_energy, "Energy"},
      {f_.hist_entropy, "Entropy"}};
  // The answer holds five values per band, in this order. For three bands, value k of band b is
  // element 5·b + k, so Skew of band 2 is element 12. Band counts other than 1 and 3 write no
  // histogram lines.
  for (int k = 0; k < 5; ++k) {
    if (value(features[k].first) != 1) continue;
    const QString name = QStringLiteral(". Histo_") + QString::fromLatin1(features[k].second);
    if (bands_ == 1) {
      headerLine(name + QStringLiteral("    "));
      appendSix(element(v, k));
    } else if (bands_ == 3) {
      for (int b = 0; b < 3; ++b) {
        headerLine(name + QStringLiteral("_Band") + QString::number(b));
        appendSix(element(v, 5 * b + k));
      }
    }
  }
}

void FeatureRun::textureFeatures() {
  struct Texture {
    QCheckBox* box;
    int32_t code;
    const char* average;
    const char* range;
  };
  const Texture textures[] = {
      {f_.text_energy, 1, ". Texture energy average  (Texture Distance: ", ". Texture energy range    "},
      {f_.text_inertia, 2, ". Inertia average (Texture Distance: ", ". Inertia range    "},
      {f_.text_correlation, 4, ". Correlation average (Texture Distance: ", ". Correlation range    "},
      {f_.text_inverse, 16, ". Inverse diff average (Texture Distance: ", ". Inverse diff range    "},
      {f_.text_entropy, 256, ". Texture entropy average (Texture Distance: ", ". Texture entropy range"}};
  // Each checked texture makes its own server call with its code. The answer's element 0 is the
  // average and element 1 the range, written under two header lines.
  for (const Texture& t : textures) {
    if (value(t.box) != 1) continue;
    const auto [r, c] = point();
    // The header shows the distance as typed, while the call receives it as a 16-bit integer.
    const QString distanceText = text(f_.text_distance);
    const int16_t distance = whole16(f_.text_distance);
    const qelt::Variant v = ImagingOp().TextureFeature(bands_ == 3 ? luminance_ : original_,
                                                       labelled_, r, c, distance, t.code);
    const double average = element(v, 0), range = element(v, 1);
    headerLine(QString::fromLatin1(t.average) + distanceText + QStringLiteral(")"));
    // These fields bypass append; both values are tested only after both fields are written.
    data_ += QLatin1Char(' ') + sixPlaces(average);
    headerLine(QString::fromLatin1(t.range));
    data_ += QLatin1Char(' ') + sixPlaces(range);
    for (double x : {average, range})
      if (!readsAsNumber(plainText(x))) errors_ << plainText(x);
  }
}

void FeatureRun::spectralFeatures() {
  if (value(f_.Spectral_feature) != 1) return;
  // Read once: the same whole numbers go to the call, the loops and the
  // element positions.
  const int32_t rings = whole(f_.spect_band), sectors = whole(f_.spect_sector);
  const auto [r, c] = point();
  const qelt::Variant v = ImagingOp().Spectral_feature(original_, labelled_, rings, sectors, r, c);
  const auto put = [&](const QString& label, qint64 at) {
    headerLine(label);
    appendSix(element(v, static_cast<qsizetype>(at)));
  };
  // Each band's block holds the DC value, one value per ring and one per sector, and blocks start
  // at element 3. With 2 rings and 3 sectors the group is 6: band 0 has DC at 3, rings at 4 and 5
  // and sectors at 6 to 8, and band 1 starts at 9.
  const qint64 group = 1 + qint64(rings) + qint64(sectors);
  // A single band uses band 0's positions but without the _Band suffix in its labels.
  if (bands_ == 1) {
    put(QStringLiteral(". Spectral_DC"), 3);
    for (int32_t i = 1; i <= rings; ++i) put(QStringLiteral(". Ring%1").arg(i), 3 + i);
    for (int32_t j = 1; j <= sectors; ++j) put(QStringLiteral(". Sector%1").arg(j), 3 + rings + j);
    return;
  }
  // A band count of 0 or less writes no spectral lines.
  for (int32_t b = 0; b < bands_; ++b) {
    const qint64 base = 3 + b * group;
    const QString band = QStringLiteral("_Band") + QString::number(b);
    put(QStringLiteral(". Spectral_DC_Band") + QString::number(b), base);
    for (int32_t i = 1; i <= rings; ++i) put(QStringLiteral(". Ring%1").arg(i) + band, base + i);
    for (int32_t j = 1; j <= sectors; ++j)
      put(QStringLiteral(". Sector%1").arg(j) + band, base + rings + j);
  }
}

}  // namespace

OperationStep featureRunCall(frmAnalysis& f) {
  // A fresh FeatureRun is built for every call, so counters and texts never carry over between
  // runs.
  return analysisCall(f, [](AnalysisRun& run) { FeatureRun(run).go(); });
}

}  // namespace forms
