/*
 * Builds the Edge/Line Detection tab of the analysis dialog and registers an operation row with a
 * case function for each detector. Clicking a detector's option first hides every setting, then
 * shows or enables only what that detector reads. The classic detectors share detectEdges, which
 * turns list positions and texts into Edge_Detect_Filter arguments. Canny, Shen-Castan, Boie-Cox,
 * Hough and Pratt have their own cases, which check their numbers and refuse before calling the
 * imaging bridge. Every image a case makes goes to the run through setResult, addIntermediate or
 * keep, so the run decides what is queued and what is freed.
 */
#include "dialogs/analysis/AnalysisEdges.h"

#include <initializer_list>

#include "bridge/QELT_OP.h"
#include "types/Handles.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "platform/MessageBox.h"

namespace forms {

using namespace analysis;

namespace {

// The thirteen factors that Canny and Shen-Castan offer by default in both their low and high
// threshold lists.
const QStringList kFactors = {"0.25", "0.5", "0.75", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// Everything the options show or hide below the option column; the
// threshold button and its box stay.
void hideAllSettings(frmAnalysis& f) {
  // Every detector option's handler starts here, through classicDetector or lineOption, so no
  // setting shown for the previous option stays visible under the next one.
  f.fraDetector->setVisible(false);
  // Labels 36-38, 52, 53 and 70 name the Hough rows and 39 the edge-link distance. The detector
  // labels 29-35 sit inside fraDetector and are hidden along with it.
  for (int i : {36, 37, 38, 52, 53, 70, 39}) f.Label1[i]->setVisible(false);
  showControls({f.LineAnglesED, f.LinePixelsED, f.ConnectDistanceED, f.ComboDeltaLength, f.ComboSegmentLength,
                f.ComboIntermediate, f.ConnectdistancdELED, f.chkEDShowImages, f.fraCanny, f.fraBoieCox, f.Label2,
                f.ImList4, f.Label5, f.ImList5, f.Label6, f.cmbPrattScaleFactor, f.Label7, f.lblPrattResult}, false);
}

// Bit flags, combined with |, that tell classicDetector which optional detector rows to enable.
// Roberts, for example, passes kType | kKeepDc = 18.
enum Enable { kNothing = 0, kKernel = 1, kType = 2, kMask = 4, kProjection = 8, kKeepDc = 16 };

void classicDetector(frmAnalysis& f, int enable) {
  hideAllSettings(f);
  f.fraDetector->setVisible(true);
  f.fraDetector->setEnabled(true);
  // Every classic detector reads the pre-filter and the post-threshold, so these two rows are
  // always enabled; each further row follows its own flag.
  enableControls({f.PreFilterED, f.PostThresHoldED, f.Label1[29], f.Label1[30]}, true);
  enableControls({f.KernelSizeED, f.Label1[31]}, enable & kKernel);
  enableControls({f.TypeED, f.Label1[32], f.ShowFilter}, enable & kType);
  enableControls({f.MaskED, f.Label1[33], f.ShowMask}, enable & kMask);
  // Frei-Chen's projection list, angle box and degree value all follow the one projection flag.
  enableControls({f.ProjectionED, f.Label1[34], f.ThresholdAngleED, f.ValueRED, f.Label1[35]}, enable & kProjection);
  enableControls({f.KeepDCED}, enable & kKeepDc);
}

void lineOption(frmAnalysis& f, std::initializer_list<QWidget*> shows) {
  hideAllSettings(f);
  // The non-classic detectors read none of the detector frame's rows, so those rows are disabled
  // as well as hidden.
  enableControls({f.PreFilterED, f.PostThresHoldED, f.KernelSizeED, f.TypeED, f.MaskED, f.ProjectionED, f.ValueRED,
                  f.KeepDCED, f.ThresholdAngleED, f.ShowFilter, f.ShowMask}, false);
  // Only the widgets the caller names are shown. Several callers pass whole frames, such as
  // fraCanny or fraBoieCox.
  showControls(shows, true);
}

void refill(QComboBox* list, const QStringList& items, int position) {
  {
    // Signals are blocked while the list is emptied and refilled, so no handler sees the list
    // half-built or Qt's automatic selection of the first entry added.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(items);
    // The typed mark is cleared by hand because the blocked index change cannot clear it.
    common::markListTyped(list, false);
  }
  // Always runs the list's click handling even when the position is unchanged. A position of -1
  // leaves the list with nothing chosen.
  common::setListIndex(list, position, common::Notify::Always);
}
// On the record's default.
void refill(QComboBox* list, const ParamList& p) {
  setRecord(list, p);
  // indexOf gives -1 when the record's start value is not among the items, and the list then ends
  // with no entry chosen.
  refill(list, p.items, static_cast<int>(p.items.indexOf(p.start)));
}

// Canny's factors (Shen-Castan's are the same).
void cannyLists(frmAnalysis& f) {
  // Both lists get the same factors; only the record parameter each one is tied to differs.
  refill(f.cmbEDLowThreshold, recordList("Canny_Filter", "low_threshold", kFactors));
  refill(f.cmbEDHighThreshold, recordList("Canny_Filter", "high_threshold", kFactors));
}

// Boie-Cox's threshold: one factor, or (hysteresis) a low and a high one.
void boieCoxThreshold(frmAnalysis& f, bool hysteresis) {
  // The high threshold row is shown only with hysteresis.
  f.cmbBoieCoxHigh->setVisible(hysteresis);
  f.lblBoieCoxHigh->setVisible(hysteresis);
  f.lblBoieCoxLow->setText(hysteresis ? "Low threshold factor" : "Threshold factor");
  // Position 1 picks "0.2" in the hysteresis list and "1" in the ordinary one.
  refill(f.cmbBoieCoxLow,
         hysteresis ? QStringList{"0.1", "0.2", "0.3", "0.5", "0.7", "0.9", "1"}
                    : QStringList{"0.5", "1", "2", "3", "5", "7", "9"},
         1);
  // The tooltip shows the range the chosen mode accepts: closed for hysteresis, open for ordinary.
  f.cmbBoieCoxLow->setToolTip(hysteresis ? "[0, 1]" : "(0, 10)");
  // Position 1 is "1" in both the high list and the variance list. Always runs their click
  // handling even if that entry was already chosen.
  if (hysteresis) common::setListIndex(f.cmbBoieCoxHigh, 1, common::Notify::Always);
  common::setListIndex(f.cmbBoieCoxVar, 1, common::Notify::Always);
}

int32_t postThreshold(const frmAnalysis& f) {
  // The first entry's text stands for no threshold and goes as -1; any other text is read as a
  // whole number, halves to even.
  return text(f.PostThresHoldED) == QLatin1String("No post threshold") ? -1 : whole(f.PostThresHoldED);
}

// What a classic detector reads besides the pre-filter and the threshold.
enum class Reads { Nothing, KernelSize, RobertsType, LaplacianMask, Projection };
// Where Keep DC goes: to the server, or (Sobel) the image itself, not its
// pre-filtered copy, added to the edges here.
enum class KeepDcBy { Server, AddingTheImage };

// Edge_Detect_Filter with the detector's program number.
void detectEdges(AnalysisRun& run, int32_t program, Reads reads, KeepDcBy keepDcBy) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const int32_t threshold = postThreshold(f);
  // The pre-filter goes as its list position: "none" is 0, "gaussian2" is 4, and typed text is -1.
  const int32_t preFilter = common::listIndex(f.PreFilterED);
  int32_t maskSize = 0, keepDc = 0, projection = 0, angleFlag = 0, angle = 0;
  if (reads == Reads::KernelSize) maskSize = whole(f.KernelSizeED);
  // Roberts' type goes 1-based: "Type 2" at position 1 becomes 2, and no position becomes 0.
  if (reads == Reads::RobertsType) maskSize = common::listIndex(f.TypeED) + 1;
  // The Laplacian mask goes as its 0-based position, so "Mask 1" is 0.
  if (reads == Reads::LaplacianMask) maskSize = common::listIndex(f.MaskED);
  // Kirsch, Pyramid and Robinson read nothing here and pass Keep DC as 0; every other classic
  // detector reads the box.
  if (reads != Reads::Nothing) keepDc = value(f.KeepDCED);
  if (reads == Reads::Projection) {
    const int at = common::listIndex(f.ProjectionED);
    const bool angleBox = f.ThresholdAngleED->isChecked();
    // "edge subspace" gives 1, "line subspace" or no position gives 2, and the last two entries
    // give 3. For example, "max(edge,line)" at position 2 gives 3.
    projection = at == 0 ? 1 : (at == 1 || at == -1) ? 2 : 3;
    // The angle flag is 0 when the box is unchecked and for the last two projections; otherwise it
    // equals the projection, 1 or 2.
    angleFlag = !angleBox ? 0 : at == 0 ? 1 : (at == 1 || at == -1) ? 2 : 0;
    // The degree text is read whenever the detector is Frei-Chen, even when the angle flag is 0,
    // so a non-number there still ends the run.
    angle = whole(f.ValueRED);
  }
  // Only the Sobel row takes this path.
  if (keepDcBy == KeepDcBy::AddingTheImage) {
    // The copy is taken before the filter runs, so with Keep DC the working image itself is added
    // back, not its pre-filtered version.
    const int32_t second = run.run.copy(run.work);
    // Keep DC goes to the server as 0 here. The projection and angle arguments are 0 because Sobel
    // reads neither.
    const int32_t out = op.Edge_Detect_Filter(run.work, program, preFilter, maskSize, 0, threshold, 0, 0, 0);
    // With Keep DC checked, the result is the edge image plus the copy made above.
    if (keepDc == 1) {
      run.run.made(out);
      run.setResult(op.Add_Image(out, second));
    } else {
      run.setResult(out);
    }
    return;
  }
  // Every other classic detector passes all its settings in one call and leaves Keep DC to the
  // server.
  run.setResult(op.Edge_Detect_Filter(run.work, program, preFilter, maskSize, keepDc, threshold,
                                      projection, angleFlag, angle));
}

void hough(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  // A whole number of pixels: above 0 as the row checks it first.
  if (!(numberOf(f.ComboDeltaLength, {.low = 0, .lowOpen = true}, NumberKind::Whole) > 0))
    run.refuse("'Delta Length' must be greater than 0");
  // Each text is read as a whole number, halves to even. A text that is not a number ends the run
  // through the dispatcher's failure path.
  const int32_t pixels = whole(f.LinePixelsED);
  const int32_t connection = whole(f.ConnectDistanceED);
  const int32_t delta = whole(f.ComboDeltaLength);
  const int32_t segment = whole(f.ComboSegmentLength);
  // The output kind is the chosen entry's item data, from 1 for "Hough image" to 5 for the final
  // result. Typed text in the list throws RuntimeFailure.
  const int32_t output = f.ComboIntermediate->itemData(chosen(f.ComboIntermediate)).toInt();
  run.setResult(ImagingOp().Hough_Filter(run.work, std::string(), text(f.LineAnglesED).toStdString(),
                                         pixels, connection, 0, delta, segment, output));
}

// Shared by Canny and Shen-Castan, whose threshold lists take the same range.
const QString kFactorRange = QStringLiteral("The low threshold or high threshold should be within the range of (0, 10).");

// What the rows hold the detectors' numbers to: the thresholds in (0, 10),
// Canny's variance in [0.5, 5], Shen-Castan's smoothing factor in (0, 1).
const NumberField kThreshold{.low = 0, .high = 10, .lowOpen = true, .highOpen = true};
const NumberField kVariance{.low = 0.5, .high = 5};
const NumberField kSmoothing{.low = 0, .high = 1, .lowOpen = true, .highOpen = true};

// Each case checks the value numberOf returned against the same field and refuses with its own
// message when the value falls outside.
bool holds(const NumberField& field, double v) { return fieldHolds(field, NumberKind::Decimal, v); }

void canny(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  const double low = numberOf(f.cmbEDLowThreshold, kThreshold);
  const double high = numberOf(f.cmbEDHighThreshold, kThreshold);
  const double var = numberOf(f.cmbEDVar, kVariance);
  // The thresholds are checked before the variance, so when both are wrong the user sees the
  // threshold message.
  if (!holds(kThreshold, low) || !holds(kThreshold, high)) run.refuse(kFactorRange);
  if (!holds(kVariance, var)) run.refuse("The variance value should be within the range of [0.5, 5].");
  // The intermediate images are made only when they are to be shown.
  const bool show = f.chkEDShowImages->isChecked();
  // kImageNotWanted asks for no magnitude or direction image when they are not to be shown; with
  // 0, the images the call leaves in these variables are queued below.
  int32_t mag = show ? 0 : qelt::kImageNotWanted, dir = mag;
  run.setResult(ImagingOp().Canny_Filter(run.work, low, high, var, mag, dir));
  if (show) {
    // Queued after the result, with the suffixes _mag and _dir.
    run.addIntermediate(mag, "_mag");
    run.addIntermediate(dir, "_dir");
  } else {
    // Kept even when not wanted, so whatever the call left in them is freed at the end of the run.
    run.keep(mag);
    run.keep(dir);
  }
}

void shenCastan(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  const double smoothing = numberOf(f.cmbEDSmoothingFactor, kSmoothing);
  const double low = numberOf(f.cmbEDLowThreshold, kThreshold);
  const double high = numberOf(f.cmbEDHighThreshold, kThreshold);
  // The smoothing factor is checked first, then both thresholds; a window or thin factor that is
  // not a whole number fails afterwards through whole().
  if (!holds(kSmoothing, smoothing))
    run.refuse("The smoothing factor for the ISEF function should be within the range of (0, 1).");
  if (!holds(kThreshold, low) || !holds(kThreshold, high)) run.refuse(kFactorRange);
  const int32_t window = whole(f.cmbEDWindowSize);
  const int32_t thin = whole(f.cmbEDThinFactor);
  int32_t zero = 0;
  run.setResult(ImagingOp().Shen_Castan_Filter(run.work, smoothing, window, low, high, thin, zero));
  // The image the call leaves in the variable is queued with the suffix _zeroInter when
  // intermediates are to be shown; otherwise it is kept and freed with the run.
  if (f.chkEDShowImages->isChecked()) run.addIntermediate(zero, "_zeroInter");
  else run.keep(zero);
}

void prattMerit(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  // The box shows the figure of this Apply, or none when it fails.
  f.lblPrattResult->clear();
  auto& op = ImagingOp();
  // The figure works on copies of the two picked images, and this case frees both copies itself on
  // every path.
  const int32_t ideal = run.run.copy(pickedImage(run.run, f.ImList4));
  const int32_t detected = run.run.copy(pickedImage(run.run, f.ImList5));
  // A nonzero Check_Bin answer counts as binary; both images are checked before either one is
  // used.
  const bool binary = op.Check_Bin(ideal) != 0;
  const bool binary2 = op.Check_Bin(detected) != 0;
  if (!binary || !binary2) {
    // refuse does not return, so the copies are freed before it.
    run.run.free(ideal);
    run.run.free(detected);
    run.refuse("Input image must be a binary image, and you can get a binary image by thresholding an image.");
  }
  // A factor the figure does not take is refused before the call: freeing
  // the images clears the bridge's code, and its failure would show nothing.
  const double merit = op.Pratt_Merit(ideal, detected, listFactor(f.cmbPrattScaleFactor, f.PrattScaleFactors,
                                                                   fieldOf(f.cmbPrattScaleFactor, {.op = "Pratt_Merit", .param = "scale_factor", .method = "Pratt_Merit"})));
  // Written with four decimals, so 0.87654 shows as "0.8765".
  f.lblPrattResult->setText(common::qFormatFixed(merit, 4));
  // Freeing clears the bridge's code: the dispatcher finds nothing to report.
  run.run.free(ideal);
  run.run.free(detected);
}

void boieCox(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  // Thinning goes to the call as 1 or 0.
  const int32_t thin = value(f.chkThin);
  int32_t thresholdImage = 0, hystImage = 0;
  int32_t out = 0;
  const bool ordinary = f.optOrdinaryThreshold->isChecked();
  if (ordinary) {
    const double factor = numberOf(f.cmbBoieCoxLow, kThreshold);
    if (!holds(kThreshold, factor))
      run.refuse("The range of Threshold Factor is (0, 10). Please input a new value.");
    const double var = numberOf(f.cmbBoieCoxVar, kVariance);
    if (!holds(kVariance, var)) run.refuse("The range of Var is [0.5, 5]. Please input a new value.");
    // Ordinary mode passes the mode flags 1, 0, then the factor, then 0.0 in the low factor's
    // place.
    out = ImagingOp().Boiecox_Filter(run.work, var, 1, 0, thin, qelt::Variant(factor), qelt::Variant(0.0),
                                     thresholdImage, hystImage);
  } else {
    // Hysteresis: the low factor in [0, 1], the high one in [0, 10] and above it.
    const NumberField lowFactor{.low = 0, .high = 1}, highFactor{.low = 0, .high = 10};
    const double low = numberOf(f.cmbBoieCoxLow, lowFactor);
    if (!holds(lowFactor, low))
      run.refuse("The range of Low Threshold Factor is (0, 1). Please input a new value.");
    // The field for the high factor has the low factor as its open lower bound, so numberOf is
    // told that the high factor must exceed the low one.
    const double high = numberOf(f.cmbBoieCoxHigh, {.low = low, .high = 10, .lowOpen = true});
    if (!holds(highFactor, high))
      run.refuse("The range of High Threshold Factor is (0, 10). Please input a new value.");
    // For example, low 0.5 with high 0.3 passes the range check above and is refused here.
    if (!(high > low)) run.refuse("The High Threshold Factor should be greater than the Low Threshold Factor.");
    const double var = numberOf(f.cmbBoieCoxVar, kVariance);
    if (!holds(kVariance, var)) run.refuse("The range of Var is [0.5, 5]. Please input a new value.");
    // Hysteresis passes the mode flags 0, 1, then the high factor before the low one.
    out = ImagingOp().Boiecox_Filter(run.work, var, 0, 1, thin, qelt::Variant(high), qelt::Variant(low),
                                     thresholdImage, hystImage);
  }
  run.setResult(out);
  // The threshold image is queued whenever intermediates are shown. The hysteresis image is queued
  // only in hysteresis mode; otherwise it is kept and freed with the run.
  if (f.chkEDShowImages->isChecked()) {
    run.addIntermediate(thresholdImage, "_threshold");
    if (!ordinary) run.addIntermediate(hystImage, "_hyst");
    else run.keep(hystImage);
  } else {
    run.keep(thresholdImage);
    run.keep(hystImage);
  }
}

// The lines, each ended by a carriage return and a line feed.
QString crlfLines(std::initializer_list<const char*> lines) {
  QString out;
  // Every line, the last and the empty ones included, ends with CR LF, so an empty entry shows as
  // a blank line in the message box.
  for (const char* l : lines) out += QString::fromLatin1(l) + "\r\n";
  return out;
}

}  // namespace

// The text the Show Type button shows, in a message box with no title.
QString robertsTypesText() {
  return crlfLines({"Analysis: Edge/Line Detection: Roberts",
                    "     Type 1: Regular gradient",
                    "",
                    "    G[I(r,c)] =",
                    "      {[I(r,c)-I(r+1,c+1)]^2 + [I(r+1,c)-I(r,c+1)]^2}^1/2",
                    "",
                    "     Type 2: Roberts gradient",
                    "     G[I(r,c)] =",
                    "      |I(r,c)-I(r+1,c+1)| + |I(r+1,c)-I(r,c+1)|"});
}

// The text of the Show Mask button's message box: the three masks without DC and with DC.
QString laplacianMasksText() {
  return crlfLines({"  Mask 1:    Mask 2:    Mask 3:   (Without DC)",
                    "  0 -1  0    -1 -1 -1    -2  1 -2",
                    " -1  4 -1    -1  8 -1     1  4  1",
                    "  0 -1  0    -1 -1 -1    -2  1 -2",
                    "",
                    "  Mask 1:    Mask 2:    Mask 3:   (With DC)",
                    "  0 -1  0    -1 -1 -1    -2  1 -2",
                    " -1  5 -1    -1  9 -1     1  5  1",
                    "  0 -1  0    -1 -1 -1    -2  1 -2"});
}

void buildEdgeTab(frmAnalysis& f) {
  QWidget* e = f.EdgeDete;
  // A button group makes the options exclusive, so only one detector is chosen at a time.
  f.edgeOptions = new QButtonGroup(e);
  const char* captions[] = {"Roberts", "Sobel",  "Prewitt",     "Laplacian", "Kirsch",
                            "Robinson", "Pyramid", "Frei-Chen",  "Canny",     "Shen-Castan",
                            "Boie-Cox", "Hough",  "Edge Link",   "Pratt Merit"};
  QRadioButton** options[] = {&f.RobertsED,   &f.SobleED,     &f.PrewittED,  &f.LaplacianED,
                              &f.KirschED,    &f.RobinsonED,  &f.PyramidED,  &f.FreiChenED,
                              &f.CannyED,     &f.ShenCastanED, &f.BoieCoxED, &f.HoughED,
                              &f.EdgeLinkED,  &f.PrattMerit};
  // The options stack down one column, 360 apart: the first at 240 and the fourteenth at 240 + 360
  // * 13 = 4920.
  for (int i = 0; i < 14; ++i)
    *options[i] = optionAt(e, f.edgeOptions, captions[i], 120, 240 + 360 * i, 1900);

  // Detector frame.
  f.fraDetector = frameAt(e, 2160, 120, 6000, 2300);
  QWidget* d = f.fraDetector;
  f.Label1[29] = labelAt(d, "PreFilter", 0, 30, 1300);
  // The pre-filter entries are paired with 0 to 4, the same as their positions, which detectEdges
  // passes on.
  f.PreFilterED = paramListAt(d, recordWords("Edge_Detect_Filter", "mask_choice",
                                             {"none", "average", "center-weighted average", "gaussian1", "gaussian2"},
                                             {0, 1, 2, 3, 4}),
                              1400, 0, 2400);
  f.Label1[30] = labelAt(d, "Post Threshold", 0, 390, 1300);
  // The post-threshold entries are paired with -1, 32, 64, 128 and 192; postThreshold recognizes
  // the first by its text.
  f.PostThresHoldED = paramListAt(d, recordWords("Edge_Detect_Filter", "threshold",
                                                 {"No post threshold", "32", "64", "128", "192"}, {-1, 32, 64, 128, 192}),
                                  1400, 360, 2000);
  f.Label1[31] = labelAt(d, "Use a kernel size of ", 0, 750, 1500);
  f.KernelSizeED = listAt(d, {"3", "5", "7"}, "3", 1500, 720, 700);
  f.KeepDCED = checkAt(d, "Keep DC", 2400, 720, 1200);
  f.Label1[32] = labelAt(d, "Type", 0, 1110, 600);
  f.TypeED = listAt(d, {"Type 1", "Type 2"}, {}, 700, 1080, 1100);
  f.ShowFilter = buttonAt(d, "Show Type", 1900, 1080, 1200, 315);
  f.Label1[33] = labelAt(d, "Mask ", 3200, 1110, 600);
  f.MaskED = listAt(d, {"Mask 1", "Mask 2", "Mask 3"}, {}, 3800, 1080, 1100);
  f.ShowMask = buttonAt(d, "ShowMask", 4950, 1080, 1000, 315);
  f.Label1[34] = labelAt(d, "Projection", 0, 1470, 1000);
  f.ProjectionED = listAt(d, {"edge subspace", "line subspace", "max(edge,line)", "min angle(edge,line)"},
                          {}, 1100, 1440, 2200);
  f.ThresholdAngleED = checkAt(d, "Threshold Angle", 3400, 1440, 1700, true);
  f.Label1[35] = labelAt(d, "Value(Degrees)", 0, 1830, 1300);
  f.ValueRED = paramListAt(d, recordList("Edge_Detect_Filter", "thr", {"45", "50", "55", "60", "65", "70", "75", "80", "85", "90"}), 1400,
                      1800, 800);
  // These rows start disabled; a classic option's handler enables the ones that detector reads.
  enableControls({f.KernelSizeED, f.TypeED, f.MaskED, f.ProjectionED, f.ValueRED, f.KeepDCED,
                  f.ThresholdAngleED}, false);

  // Middle frame: Canny, Shen-Castan, Boie-Cox.
  f.fraMiddle = frameAt(e, 2160, 2520, 6000, 1700);
  QWidget* m = f.fraMiddle;
  f.chkEDShowImages = checkAt(m, "Show Intermediate Images", 0, 0, 3000);
  // The Canny and Boie-Cox frames share one place in the middle frame; hideAllSettings hides both,
  // and each detector's handler shows only its own.
  f.fraCanny = frameAt(m, 0, 360, 6000, 1300);
  QWidget* c = f.fraCanny;
  f.lblEDLowThreshold = labelAt(c, "Low threshold factor", 0, 30, 1900);
  f.cmbEDLowThreshold = listAt(c, {}, {}, 2000, 0, 900);
  f.lblEDHighThreshold = labelAt(c, "High threshold factor", 3000, 30, 1900);
  f.cmbEDHighThreshold = listAt(c, {}, {}, 4950, 0, 900);
  f.lblEDVar = labelAt(c, "Var", 0, 390, 1900);
  f.cmbEDVar = listAt(c, {}, {}, 2000, 360, 900);
  // The variance and smoothing rows share one position; the Canny and Shen-Castan handlers each
  // show one of them and hide the other.
  f.lblEDSmoothingFactor = labelAt(c, "Smoothing factor", 0, 390, 1900);
  f.cmbEDSmoothingFactor = listAt(c, {}, {}, 2000, 360, 900);
  f.lblEDWindowSize = labelAt(c, "Window size", 0, 750, 1900);
  f.cmbEDWindowSize = listAt(c, {}, {}, 2000, 720, 900);
  f.lblEDThinFactor = labelAt(c, "Thin factor", 3000, 750, 1900);
  f.cmbEDThinFactor = listAt(c, {}, {}, 4950, 720, 900);
  f.fraBoieCox = frameAt(m, 0, 360, 6000, 1300);
  QWidget* b = f.fraBoieCox;
  f.boieCoxModes = new QButtonGroup(b);
  f.optOrdinaryThreshold = optionAt(b, f.boieCoxModes, "Ordinary threshold", 0, 0, 2000);
  f.optHysteresisThreshold = optionAt(b, f.boieCoxModes, "Hysterisis threshold", 2100, 0, 2200);
  // Hysteresis starts checked, but choosing Boie-Cox switches the mode to ordinary.
  f.optHysteresisThreshold->setChecked(true);
  f.chkThin = checkAt(b, "Thinning edge", 4400, 0, 1500);
  f.lblBoieCoxLow = labelAt(b, "Low threshold factor", 0, 390, 1900);
  f.cmbBoieCoxLow = listAt(b, {}, {}, 2000, 360, 900);
  f.lblBoieCoxHigh = labelAt(b, "High threshold factor", 3000, 390, 1900);
  f.cmbBoieCoxHigh = listAt(b, {"0.5", "1", "2", "3", "5", "7", "9", "10"}, {}, 4950, 360, 900);
  f.cmbBoieCoxHigh->setToolTip("[0, 10]");
  f.lblBoieCoxVar = labelAt(b, "Var", 0, 750, 1900);
  f.cmbBoieCoxVar = listAt(b, {"0.5", "1", "2", "3", "4", "5"}, {}, 2000, 720, 900);
  f.cmbBoieCoxVar->setToolTip("[0.5, 5]");

  // Lower frame: Hough, edge linking, Pratt, the threshold button.
  f.fraLower = frameAt(e, 2160, 4320, 6000, 2700);
  QWidget* l = f.fraLower;
  f.Label1[36] = labelAt(l, "Line Angles", 0, 30, 1700);
  f.LineAnglesED = paramBoxAt(l, "Hough_Filter", "degree_string_in", 1800, 0, 1000);
  f.Label1[37] = labelAt(l, "Line Pixels (min)", 3000, 30, 1700);
  f.LinePixelsED = paramListAt(l, recordList("Hough_Filter", "threshold", {"10", "20", "50", "100"}), 4800, 0, 900);
  f.Label1[38] = labelAt(l, "Connect Distance (max)", 0, 390, 1700);
  f.ConnectDistanceED = paramListAt(l, recordList("Hough_Filter", "connection", {"1", "2", "5", "10", "15", "20"}), 1800, 360, 900);
  f.Label1[52] = labelAt(l, "Delta Length (Rho)", 3000, 390, 1700);
  f.ComboDeltaLength = paramListAt(l, recordList("Hough_Filter", "DeltaLength", numbers(1, 10)), 4800, 360, 900);
  f.Label1[53] = labelAt(l, "Segment Pixels (min)", 0, 750, 1700);
  f.ComboSegmentLength = paramListAt(l, recordList("Hough_Filter", "SegmentLength", numbers(1, 10)), 1800, 720, 900);
  // On a row of its own, wide enough to show its longest entry whole.
  f.Label1[70] = labelAt(l, "Output Image", 0, 1110, 1700);
  f.ComboIntermediate = listAt(l, {}, {}, 1800, 1080, 2400);
  const char* outputs[] = {"Hough image", "Inverse Hough", "After ANDing", "After connection",
                           "Final result (after extinction)"};
  // The item data 1 to 5 follows the entry order and is what hough passes as the output kind.
  for (int i = 0; i < 5; ++i) f.ComboIntermediate->addItem(outputs[i], i + 1);
  // Position 4 is the final result, with data 5. The list has no click handler, so this only sets
  // the default.
  common::setListIndex(f.ComboIntermediate, 4);
  f.Label1[39] = labelAt(l, "Connect distance (max):", 0, 30, 1900);
  f.ConnectdistancdELED = paramListAt(l, recordList("Edge_Link_Filter", "connection", {"1", "2", "5", "10", "15", "20"}), 2000, 0, 900);
  f.Label2 = labelAt(l, "Ideal Edge Image", 0, 1230, 2600);
  f.ImList4 = listAt(l, {}, {}, 2760, 1200, 3200, false);
  f.Label5 = labelAt(l, "Edge Detection Image", 0, 1590, 2600);
  f.ImList5 = listAt(l, {}, {}, 2760, 1560, 3200, false);
  f.Label6 = labelAt(l, "Scale Factor", 0, 1950, 1500);
  f.cmbPrattScaleFactor = listAt(l, {"1/9", "1/7", "1/5", "1/3", "1/2", "1"}, {}, 1600, 1920, 900);
  f.Label7 = labelAt(l, "Result", 2700, 1950, 700);
  f.lblPrattResult = labelAt(l, {}, 3400, 1950, 1200);
  f.lblPrattResult->setFrameStyle(QFrame::Box | QFrame::Plain);
  f.Command3 = buttonAt(l, "Threshold current image at ", 0, 2280, 2600, 315);
  f.ThresholdvalED = paramBoxAt(l, "Threshold_Segment", "threshval", 2700, 2280, 700);
  // Everything starts hidden except the detector frame.
  hideAllSettings(f);
  f.fraDetector->setVisible(true);
  f.connectImageList(f.ImList4);
  f.connectImageList(f.ImList5);

  // Option handlers.
  const std::pair<QRadioButton*, int> classic[] = {
      {f.KirschED, kNothing},          {f.PyramidED, kNothing},
      {f.RobinsonED, kNothing},        {f.SobleED, kKernel | kKeepDc},
      {f.PrewittED, kKernel | kKeepDc}, {f.RobertsED, kType | kKeepDc},
      {f.LaplacianED, kMask | kKeepDc}, {f.FreiChenED, kProjection | kKeepDc}};
  // Each classic option hands its flags to classicDetector; Sobel and Prewitt, for example, enable
  // the kernel size and Keep DC.
  for (const auto& [option, enable] : classic)
    common::onOptionClick(option, [&f, enable = enable] { classicDetector(f, enable); });
  common::onOptionClick(f.HoughED, [&f] {
    lineOption(f, {f.Label1[36], f.LineAnglesED, f.Label1[37], f.LinePixelsED, f.Label1[38],
                       f.ConnectDistanceED, f.Label1[52], f.ComboDeltaLength, f.Label1[53],
                       f.ComboSegmentLength, f.Label1[70], f.ComboIntermediate});
  });
  common::onOptionClick(f.EdgeLinkED, [&f] { lineOption(f, {f.Label1[39], f.ConnectdistancdELED}); });
  common::onOptionClick(f.CannyED, [&f] {
    lineOption(f, {f.chkEDShowImages, f.fraCanny});
    cannyLists(f);
    // Refilled on every click, so the variance list returns to its record default each time Canny
    // is chosen.
    refill(f.cmbEDVar, recordList("Canny_Filter", "var", {"0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"}));
    // Shen-Castan's rows sit in the same frame, so they are hidden here.
    showControls({f.cmbEDSmoothingFactor, f.lblEDSmoothingFactor, f.cmbEDWindowSize, f.lblEDWindowSize,
                  f.cmbEDThinFactor, f.lblEDThinFactor}, false);
    f.cmbEDVar->setVisible(true);
    f.lblEDVar->setVisible(true);
  });
  common::onOptionClick(f.ShenCastanED, [&f] {
    lineOption(f, {f.chkEDShowImages, f.fraCanny});
    cannyLists(f);
    // Shen-Castan reuses Canny's threshold lists and fills its own three lists.
    refill(f.cmbEDSmoothingFactor, recordList("Shen_Castan_Filter", "SmoothingFactor", {"0.5", "0.6", "0.7", "0.8", "0.9"}));
    refill(f.cmbEDWindowSize, recordList("Shen_Castan_Filter", "window_size", {"3", "5", "7"}));
    refill(f.cmbEDThinFactor, recordList("Shen_Castan_Filter", "thin_factor", numbers(1, 6)));
    f.cmbEDVar->setVisible(false);
    f.lblEDVar->setVisible(false);
    showControls({f.cmbEDSmoothingFactor, f.lblEDSmoothingFactor, f.cmbEDWindowSize, f.lblEDWindowSize,
                  f.cmbEDThinFactor, f.lblEDThinFactor}, true);
  });
  common::onOptionClick(f.BoieCoxED, [&f] {
    lineOption(f, {f.chkEDShowImages, f.fraBoieCox});
    // Always runs boieCoxThreshold even when ordinary mode is already chosen, so the lists are
    // refilled every time Boie-Cox is picked.
    common::selectOption(f.optOrdinaryThreshold, common::Notify::Always);
  });
  common::onOptionClick(f.optOrdinaryThreshold, [&f] { boieCoxThreshold(f, false); });
  common::onOptionClick(f.optHysteresisThreshold, [&f] { boieCoxThreshold(f, true); });
  common::onOptionClick(f.PrattMerit, [&f] {
    lineOption(f, {f.Label2, f.ImList4, f.Label5, f.ImList5, f.Label6, f.cmbPrattScaleFactor,
                       f.Label7, f.lblPrattResult});
    // Starts the scale factor on "1/9" and runs the list's click handling even if that entry was
    // already chosen.
    common::setListIndex(f.cmbPrattScaleFactor, 0, common::Notify::Always);
    f.PrattScaleFactors = kPrattScaleFactors;
  });
  common::onListClick(f.ProjectionED, [&f] {
    // Only the edge and line subspaces take a threshold angle; the last two projections, or typed
    // text, disable the angle box and its value.
    const int at = common::listIndex(f.ProjectionED);
    const bool on = at == 0 || at == 1;
    f.ThresholdAngleED->setEnabled(on);
    f.ValueRED->setEnabled(on);
  });
  // The degree value is enabled exactly when the angle box is checked.
  common::onToggle(f.ThresholdAngleED, [&f] { f.ValueRED->setEnabled(f.ThresholdAngleED->isChecked()); });
  QObject::connect(f.ShowFilter, &QPushButton::clicked, f.ShowFilter, [&f] {
    platform::msgBox(robertsTypesText(), platform::MsgButtons::OK, platform::MsgIcon::None, QString(), &f);
  });
  QObject::connect(f.ShowMask, &QPushButton::clicked, f.ShowMask, [&f] {
    platform::msgBox(laplacianMasksText(), platform::MsgButtons::OK, platform::MsgIcon::None,
                     "Analysis: Edge/Line Detection: Laplacian", &f);
  });
  QObject::connect(f.Command3, &QPushButton::clicked, f.Command3, [&f] {
    // The chosen operation is saved and chosen again after OK_Click, so the threshold is applied
    // once and the earlier choice is then restored.
    const OperationCode kept = f.Operations.chosen();
    f.Operations.choose(AnalysisOp::Threshold);
    f.OK_Click();
    f.Operations.choose(kept);
  });

  // Rows. Reset chooses Kirsch and writes the tab's values.
  const auto always = common::Notify::Always;
  // The classic rows differ only in code, result word, option, program number, what they read and
  // how Keep DC is applied; the call captures these by value.
  const auto classicRow = [&f](AnalysisOp code, const char* word, QRadioButton* option, int32_t program,
                               Reads reads, KeepDcBy keepDcBy = KeepDcBy::Server) {
    return OperationRow{.code = code, .result = word, .panel = 2, .option = option,
                        .call = analysisCall(f, [=](AnalysisRun& run) { detectEdges(run, program, reads, keepDcBy); })};
  };
  OperationRow kirsch = classicRow(AnalysisOp::Kirsch, "kirsch", f.KirschED, 9, Reads::Nothing);
  kirsch.opens = common::Notify::IfChanged;
  // Kernel size, type and mask return to their first entries, projection to "line subspace", the
  // angle box to checked and Keep DC to unchecked.
  kirsch.resets = {resetOption(f.KirschED, always), atDefault(f.PreFilterED), atDefault(f.PostThresHoldED),
                   at(f.KernelSizeED, 0), resetChecked(f.KeepDCED, false), at(f.TypeED, 0), at(f.MaskED, 0),
                   at(f.ProjectionED, 1), resetChecked(f.ThresholdAngleED, true), atDefault(f.ValueRED),
                   resetBox(f.LineAnglesED), atDefault(f.LinePixelsED), atDefault(f.ConnectDistanceED),
                   atDefault(f.ComboDeltaLength), atDefault(f.ComboSegmentLength),
                   resetList(f.ConnectdistancdELED), resetBox(f.ThresholdvalED)};
  f.Operations.add(kirsch);
  f.Operations.add(classicRow(AnalysisOp::Pyramid, "pyramid", f.PyramidED, 11, Reads::Nothing));
  f.Operations.add(classicRow(AnalysisOp::Robinson, "robinson", f.RobinsonED, 10, Reads::Nothing));
  // Sobel is the only row that adds the unfiltered image back for Keep DC.
  f.Operations.add(classicRow(AnalysisOp::Sobel, "sobel", f.SobleED, 7, Reads::KernelSize,
                              KeepDcBy::AddingTheImage));
  f.Operations.add(classicRow(AnalysisOp::Prewitt, "prewitt", f.PrewittED, 8, Reads::KernelSize));
  f.Operations.add(classicRow(AnalysisOp::Roberts, "roberts", f.RobertsED, 6, Reads::RobertsType));
  f.Operations.add(classicRow(AnalysisOp::Laplacian, "laplacian", f.LaplacianED, 5, Reads::LaplacianMask));
  f.Operations.add(classicRow(AnalysisOp::FreiChen, "frei-chen", f.FreiChenED, 12, Reads::Projection));
  f.Operations.add({.code = AnalysisOp::Hough, .result = "hough", .panel = 2, .option = f.HoughED,
                    .call = analysisCall(f, hough)});
  f.Operations.add({.code = AnalysisOp::EdgeLink, .result = "edge_link", .panel = 2, .option = f.EdgeLinkED,
                    .call = analysisCall(f, [](AnalysisRun& run) {
                      // Edge linking reads only its connect distance, as a whole number.
                      run.setResult(ImagingOp().Edge_Link_Filter(run.work, whole(run.form.ConnectdistancdELED)));
                    })});
  // Chosen by its button, which applies it at once.
  f.Operations.add({.code = AnalysisOp::Threshold, .result = "threshold", .panel = 2,
                    .call = analysisCall(f, [](AnalysisRun& run) {
                      // The threshold value is read as a whole number, halves to even, and passed
                      // with 0 as the last argument.
                      run.setResult(ImagingOp().Threshold_Segment(run.work, whole(run.form.ThresholdvalED), 0));
                    })});
  f.Operations.add({.code = AnalysisOp::Canny, .result = "canny", .panel = 2, .option = f.CannyED,
                    .call = analysisCall(f, canny)});
  f.Operations.add({.code = AnalysisOp::ShenCastan, .result = "shen_castan", .panel = 2, .option = f.ShenCastanED,
                    .call = analysisCall(f, shenCastan)});
  f.Operations.add({.code = AnalysisOp::PrattMerit, .result = "pratt_merit", .panel = 2, .option = f.PrattMerit,
                    .call = analysisCall(f, prattMerit), .answer = Answer::Numbers});
  f.Operations.add({.code = AnalysisOp::BoieCox, .result = "boie_cox", .panel = 2, .option = f.BoieCoxED,
                    .call = analysisCall(f, boieCox)});
}

}  // namespace forms
