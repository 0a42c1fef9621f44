/*
 * Builds the Segmentation tab of the analysis dialog and its operation rows. Nine option buttons
 * and a Morphological Filters option share one area for their parameters. Each option's click
 * first hides every parameter control through hide_all_seg and then shows its own. Each row added
 * to f.Operations maps an option to a QELT_OP call on the run's working copy. The controls are
 * read only at Apply time, so a bad text refuses that run. The morphology operation picks a kernel
 * call from the checked filter, or runs the iterative modification with the pattern list that
 * surroundList builds from the Check1 boxes.
 */
#include "dialogs/analysis/AnalysisSegmentation.h"

#include "common/NumberText.h"

#include "bridge/QELT_OP.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmIterativeSurrounds.h"

namespace forms {

using namespace analysis;

namespace {

// tenths(1, 9) gives "0.1" to "0.9"; callers append "1.0" themselves where the full range up to
// one is wanted.
QStringList tenths(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QStringLiteral("0.%1").arg(i);
  return out;
}

// Shows the fields the chosen criterion needs. The first three criteria need none, Variance needs
// threshold and percentage, Weighted gray level distance needs threshold only, and Texture
// homogeneity needs similarity and pixel distance. All four captions are hidden first and only the
// needed ones are shown again; with no list position, nothing but the captions changes.
void ListMultiRes_Click(frmAnalysis& f) {
  for (int i : {22, 23, 24, 25}) f.Label1[i]->setVisible(false);
  switch (common::listIndex(f.ListMultiRes)) {
    case 0:
    case 1:
    case 2:
      showControls({f.ThresholdMultiRes, f.SimilarityMultiRes, f.PixelDistanceMultiRes, f.Percentagemultires}, false);
      break;
    case 3:
      showControls({f.ThresholdMultiRes, f.Label1[22], f.Percentagemultires, f.Label1[23]}, true);
      f.SimilarityMultiRes->setVisible(false);
      f.PixelDistanceMultiRes->setVisible(false);
      break;
    case 4:
      showControls({f.ThresholdMultiRes, f.Label1[22]}, true);
      f.SimilarityMultiRes->setVisible(false);
      f.PixelDistanceMultiRes->setVisible(false);
      f.Percentagemultires->setVisible(false);
      break;
    case 5:
      showControls({f.SimilarityMultiRes, f.Label1[24], f.PixelDistanceMultiRes, f.Label1[25]}, true);
      f.ThresholdMultiRes->setVisible(false);
      f.Percentagemultires->setVisible(false);
      break;
    default:
      break;
  }
  transferRegion(f);
}

// At index 0 (circle) only Size shows. Square shows one side field, rectangle shows width and
// height, and cross shows thickness and cross size, both reusing the WidthMor and HeightMor lists.
// The caption arrays are indexed by list position, so each array needs an entry for every kernel
// kind.
void KernalType_Click(frmAnalysis& f) {
  const int at = common::listIndex(f.KernalType);
  // No chosen kernel leaves the fields as they are.
  if (at < 0) return;
  f.Label1[47]->setText("Size");
  f.KernelSizeMor->setEnabled(true);
  const bool width = at != 0, height = at >= 2;
  const char* widthCaption[] = {"", "Side", "Width", "Thickness"};
  const char* heightCaption[] = {"", "", "Height", "Cross size"};
  if (width) f.Label1[49]->setText(QString::fromLatin1(widthCaption[at]));
  if (height) f.Label1[50]->setText(QString::fromLatin1(heightCaption[at]));
  f.Label1[49]->setVisible(width);
  f.WidthMor->setVisible(width);
  f.Label1[50]->setVisible(height);
  f.HeightMor->setVisible(height);
}

// The criterion of cases 13 and 14 and its two parameters; P of -1 gives none.
struct Criterion {
  // choice is the list position plus one, 1 to 6; first and second are 0 where the criterion takes
  // no parameter.
  int32_t choice;
  double first, second;
};
// Reads a parameter field only for the criterion that uses it, so a hidden field with bad text
// does not refuse the run; no list position gives nullopt.
std::optional<Criterion> criterion(const frmAnalysis& f) {
  switch (common::listIndex(f.ListMultiRes)) {
    case 0: return Criterion{1, 0, 0};
    case 1: return Criterion{2, 0, 0};
    case 2: return Criterion{3, 0, 0};
    case 3: return Criterion{4, number(f.ThresholdMultiRes), number(f.Percentagemultires)};
    case 4: return Criterion{5, number(f.ThresholdMultiRes), 0};
    case 5: return Criterion{6, number(f.SimilarityMultiRes), number(f.PixelDistanceMultiRes)};
    default: return std::nullopt;
  }
}

// Filters are tested in the order closing, opening, erosion, dilation, iterative, and the first
// checked one runs; since they share one button group, only one is checked. With none checked, no
// result is set and the Apply asks to check the parameters.
void morphology(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  // Kind is the kernel position plus one (circle 1 to cross 4). Size, height and width are all
  // read even when their fields are hidden, so a bad text in any of them refuses the run.
  const auto kernel = [&](auto call) {
    const int32_t kind = common::listIndex(f.KernalType) + 1;
    const int32_t size = whole(f.KernelSizeMor);
    const int32_t height = whole(f.HeightMor);
    const int32_t width = whole(f.WidthMor);
    run.setResult((op.*call)(run.work, kind, size, height, width));
  };
  if (f.ClosingMor->isChecked()) return kernel(&qelt::QELT_OP::MorphClose);
  if (f.OpeningMor->isChecked()) return kernel(&qelt::QELT_OP::MorphOpen);
  if (f.ErosionMor->isChecked()) return kernel(&qelt::QELT_OP::MorphErode);
  if (f.DilationMor->isChecked()) return kernel(&qelt::QELT_OP::MorphDilate);
  if (!f.InterativeMor->isChecked()) return;
  // A 0 from Check_Bin refuses the run with the binary-image message before any iterative
  // parameter is read.
  if (op.Check_Bin(run.work) == 0)
    run.refuse("input image must be a binary image, and you can get a binary image by threshold a image");
  const int32_t rotation = value(f.RotationMor);
  const int32_t boolean = common::listIndex(f.BooleanMor) + 1;
  // The Infinite entry is passed as 0 iterations; any other text must be a whole number.
  const int32_t iterations = text(f.cmbIteration) == QLatin1String("Infinite") ? 0 : whole(f.cmbIteration);
  const int32_t subFields = whole(f.cmbSubFields);
  const QString surrounds = surroundList(f);
  // With every Check1 box cleared, the pattern list is empty and the run is refused.
  if (surrounds.isEmpty()) run.refuse("Please select surrounding pattern(s).");
  run.setResult(op.Morpho_com(run.work, surrounds.toStdString(), rotation, boolean, iterations, subFields, 0));
}

}  // namespace

void AnalysisSegmentationControls::hide_all_seg() {
  // The cast requires these controls to be a base of frmAnalysis, reached through this same
  // object. The morphology frames sit inside fraMorphological, so hiding it hides them too.
  auto& f = static_cast<frmAnalysis&>(*this);
  showControls({Variance_fuzzyc, num_bits_grayquant, newcolor, pct_color, AAxis, BAxis, ListMultiRes, PCTMultRes,
                EntryLevel, SimilarityMultiRes, PixelDistanceMultiRes, ThresholdMultiRes, Percentagemultires, Combo2,
                Check2, Graylevel_method, fraMorphological}, false);
  for (int i = 19; i <= 25; ++i) f.Label1[i]->setVisible(false);
  for (int i = 65; i <= 69; ++i) f.Label1[i]->setVisible(false);
}

// Numbers of the checked Check1 boxes, 1 to 14, in ascending order: boxes 1 and 7 give "1,7"; none
// checked gives an empty string.
QString surroundList(const frmAnalysis& f) {
  QStringList numbers;
  for (int i = 1; i <= 14; ++i)
    if (f.Check1[i]->isChecked()) numbers << QString::number(i);
  return numbers.join(',');
}

void buildSegmentationTab(frmAnalysis& f) {
  QWidget* s = f.Segmentation;
  f.segmentationOptions = new QButtonGroup(s);
  const char* captions[] = {"Fuzzy C Mean",     "Gray Level Quantization", "Histogram Thresholding",
                            "Median Cut",       "PCT/Median",              "SCT/Center",
                            "Multi_Resolution", "Split and Merge",         "Watershed Segmentation"};
  QRadioButton** options[] = {&f.FuzzyC,     &f.GrayQuant,  &f.HistThreshold,
                              &f.MedianCut,  &f.PCTMedian,  &f.SctCenter,
                              &f.MultiResolution, &f.SplitMerge, &f.WatershedOption};
  // The nine options stack 360 twips apart from top 240, so the last, Watershed, sits at 3120 and
  // Morphological Filters follows at 3600.
  for (int i = 0; i < 9; ++i)
    *options[i] = optionAt(s, f.segmentationOptions, captions[i], 120, 240 + 360 * i, 2500);

  // Most parameter controls share the top of 240 near x 2760; they overlap, and the click handlers
  // make only the chosen option's set visible.
  const int x = 2760;
  f.Label1[66] = labelAt(s, "the Gaussian kernel variance (0 - 20.0):", x, 270, 3300);
  f.Variance_fuzzyc = paramListAt(s, recordList("Fuzzyc_Segment", "variance", {"0", "2", "3", "4", "6", "10", "12", "15", "20"}), 6120, 240, 900);
  f.Label1[65] = labelAt(s, "the number of gray levels: ", x, 270, 2300);
  f.num_bits_grayquant = paramListAt(s, recordList("Gray_Quant_Segment", "num_bits", {"2", "4", "8", "16", "32", "64", "128"}), 5100, 240, 800);
  f.Graylevel_method = listAt(s, {"Standard", "IGS"}, {}, 6000, 240, 1400);
  f.Label1[67] = labelAt(s, "the number of desired colors (2 -1000): ", x, 270, 3300);
  f.newcolor = paramListAt(s, recordList("Median_Cut_Segment", "newcolors", {"3", "5", "16", "32", "64", "128", "256"}), 6120, 240, 900);
  f.Label1[68] = labelAt(s, "the number of desired colors (2 -1000): ", x, 270, 3300);
  // The design text "3" is not among the entries, so the list starts showing "3" as typed text.
  f.pct_color = listAt(s, {"4", "8", "16", "32", "64", "128", "256", "512"}, "3", 6120, 240, 900);
  const QStringList axis = {"3", "4", "8", "16", "32", "64", "100"};
  f.Label1[69] = labelAt(s, "the number of  colors along A axis: ", x, 270, 2800);
  f.AAxis = paramListAt(s, recordList("Sct_Split_Segment", "A_split", axis), 5580, 240, 700);
  f.Label1[20] = labelAt(s, "and B axis:", 6320, 270, 900);
  f.BAxis = paramListAt(s, recordList("Sct_Split_Segment", "B_split", axis), 7240, 240, 700);
  f.ListMultiRes = listAt(s,
                          {"Pure uniformity", "Local mean vs. global mean", "Local std. vs. global mean",
                           "Variance", "Weighted gray level distance", "Texture homogeneity"},
                          {}, x, 240, 3000);
  f.PCTMultRes = checkAt(s, "PCT", 6000, 240, 900);
  f.Label1[21] = labelAt(s, "Entry level", x, 750, 1100);
  f.EntryLevel = paramListAt(s, recordList("Split_Merge_Segment", "level", numbers(1, 8)), 3900, 720, 700);
  const QStringList fifties = {"10", "20", "30", "40", "50"};
  f.Label1[22] = labelAt(s, "Threshold", x, 1110, 1100);
  f.ThresholdMultiRes = listAt(s, fifties, "50", 3900, 1080, 700);
  f.Label1[23] = labelAt(s, "Percentage", 4800, 1110, 1000);
  // Entries "0.1" to "0.9" and "1.0", ten in all, starting at "0.7".
  f.Percentagemultires = listAt(s, tenths(1, 9) << "1.0", "0.7", 5820, 1080, 700);
  f.Label1[24] = labelAt(s, "Similarity", x, 1470, 1100);
  f.SimilarityMultiRes = listAt(s, fifties, "50", 3900, 1440, 700);
  f.Label1[25] = labelAt(s, "Pixel Distance", 4800, 1470, 1200);
  f.PixelDistanceMultiRes = listAt(s, numbers(0, 5), "2", 6020, 1440, 700);
  f.Check2 = checkAt(s, "Merge Result", x, 240, 1500);
  f.Label1[19] = labelAt(s, "Threshold", 4380, 270, 900);
  f.Combo2 = paramListAt(s, recordList("Watershed_Segment", "threshold", tenths(1, 9)), 5300, 240, 800);
  // The watershed threshold is usable only while Merge Result is checked; the Check2 toggle
  // handler keeps the two in step.
  f.Label1[19]->setEnabled(false);
  f.Combo2->setEnabled(false);

  // Morphology.
  f.Morphologicalfilters = optionAt(s, f.segmentationOptions, "Morphological Filters", 120, 3600, 2500);
  f.fraMorphological = frameAt(s, 120, 3900, 7900, 3100);
  QWidget* m = f.fraMorphological;
  f.morphologyOptions = new QButtonGroup(m);
  f.ClosingMor = optionAt(m, f.morphologyOptions, "Closing", 120, 120, 1300);
  f.OpeningMor = optionAt(m, f.morphologyOptions, "Opening", 1500, 120, 1300);
  f.ErosionMor = optionAt(m, f.morphologyOptions, "Erosion", 2880, 120, 1300);
  f.DilationMor = optionAt(m, f.morphologyOptions, "Dilation", 4260, 120, 1300);
  f.InterativeMor = optionAt(m, f.morphologyOptions, "Iterative Modification (Binary image only)", 120,
                             480, 4200);
  f.ClosingMor->setChecked(true);
  // The structuring-element frame and the iterative frame take the same rectangle; the filter
  // option handlers show one and hide the other.
  f.fraMorphoSE = frameAt(m, 120, 900, 7600, 2100);
  QWidget* se = f.fraMorphoSE;
  f.Label1[0] = labelAt(se, "Structuring Element (SE)", 0, 30, 2500);
  f.KernalType = paramListAt(se, recordWords("MorphClose", "k_type", {"circle", "square", "rectangle", "cross"}, {1, 2, 3, 4}),
                             2600, 0, 1500);
  f.Label1[47] = labelAt(se, "Size", 0, 510, 900);
  f.KernelSizeMor = paramListAt(se, recordList("MorphClose", "ksize", {"3", "5", "7", "9", "11", "13"}), 1000, 480, 700);
  const QStringList odd = {"1", "3", "5", "7", "9", "11"};
  f.Label1[49] = labelAt(se, "Width", 1900, 510, 900);
  f.WidthMor = paramListAt(se, recordList("MorphClose", "width", odd), 2900, 480, 700);
  f.Label1[50] = labelAt(se, "Height", 3800, 510, 1000);
  f.HeightMor = paramListAt(se, recordList("MorphClose", "height", odd), 4900, 480, 700);
  f.fraIterativeMod = frameAt(m, 120, 900, 7600, 2100);
  QWidget* it = f.fraIterativeMod;
  f.RotationMor = checkAt(it, "Rotation", 0, 0, 1200, true);
  f.Label1[26] = labelAt(it, "Boolean", 1300, 30, 800);
  f.BooleanMor =
      paramListAt(it, recordWords("Morpho_com", "p2", {"0", "!a", "ab", "a+b", "a^b", "(!a)b"}, {1, 2, 3, 4, 5, 6}), 2100, 0, 1000);
  f.Label1[27] = labelAt(it, "Iteration", 3200, 30, 900);
  f.cmbIteration = paramListAt(it, recordList("Morpho_com", "p3", {"5", "10", "20", "50", "90", "Infinite"}), 4100, 0, 1100);
  f.cmbIteration->setToolTip("(0, 99)");
  f.Label1[28] = labelAt(it, "Sub fields", 5300, 30, 900);
  f.cmbSubFields = paramListAt(it, recordList("Morpho_com", "p4", {"1", "2", "3"}), 6200, 0, 700);
  f.cmbSubFields->setToolTip("(1, 3)");
  // Two rows of seven boxes, 750 twips apart across and 360 down: box 8 is at left 0, top 840.
  // Boxes 1 and 7 start checked.
  for (int i = 1; i <= 14; ++i)
    f.Check1[i] = checkAt(it, QString::number(i), ((i - 1) % 7) * 750, 480 + ((i - 1) / 7) * 360, 700,
                          i == 1 || i == 7);
  f.ViewSourrounds = buttonAt(it, "View Surrounds", 5200, 1300, 1900);
  // Starts hidden because Closing is the checked filter.
  f.fraIterativeMod->setVisible(false);

  // Handlers.
  const auto choose = [&f](QRadioButton* option, std::initializer_list<QWidget*> shows) {
    std::vector<QWidget*> list(shows);
    common::onOptionClick(option, [&f, list] {
      f.hide_all_seg();
      for (QWidget* w : list) w->setVisible(true);
    });
  };
  choose(f.FuzzyC, {f.Label1[66], f.Variance_fuzzyc});
  choose(f.GrayQuant, {f.num_bits_grayquant, f.Label1[65], f.Graylevel_method});
  choose(f.HistThreshold, {});
  choose(f.MedianCut, {f.Label1[67], f.newcolor});
  choose(f.PCTMedian, {f.Label1[68], f.pct_color});
  choose(f.SctCenter, {f.Label1[69], f.AAxis, f.Label1[20], f.BAxis});
  choose(f.MultiResolution, {f.ListMultiRes});
  // A second handler on the same option applies the chosen criterion's field visibility.
  common::onOptionClick(f.MultiResolution, [&f] { ListMultiRes_Click(f); });
  choose(f.SplitMerge,
         {f.ListMultiRes, f.Label1[21], f.Label1[22], f.Label1[23], f.Label1[24], f.Label1[25],
          f.EntryLevel, f.PCTMultRes, f.SimilarityMultiRes, f.PixelDistanceMultiRes,
          f.ThresholdMultiRes, f.Percentagemultires});
  choose(f.WatershedOption, {f.Label1[19], f.Combo2, f.Check2});
  choose(f.Morphologicalfilters, {f.fraMorphological});
  common::onListClick(f.ListMultiRes, [&f] { ListMultiRes_Click(f); });
  common::onToggle(f.Check2, [&f] {
    const bool on = f.Check2->isChecked();
    f.Label1[19]->setEnabled(on);
    f.Combo2->setEnabled(on);
  });
  for (QRadioButton* o : {f.ClosingMor, f.OpeningMor, f.ErosionMor, f.DilationMor})
    common::onOptionClick(o, [&f] {
      f.fraMorphoSE->setVisible(true);
      f.fraIterativeMod->setVisible(false);
    });
  common::onOptionClick(f.InterativeMor, [&f] {
    f.fraIterativeMod->setVisible(true);
    f.fraMorphoSE->setVisible(false);
  });
  common::onListClick(f.KernalType, [&f] { KernalType_Click(f); });
  QObject::connect(f.ViewSourrounds, &QPushButton::clicked, f.ViewSourrounds,
                   [] { ::frmIterativeSurrounds().BringToTop(); });

  // Rows. Reset chooses FuzzyC and writes the tab's values.
  auto& op = ImagingOp();
  const auto always = common::Notify::Always;
  // The PCT/median colours go back to the first entry, not to their "3".
  std::vector<ControlValue> resets = {
      resetOption(f.FuzzyC, always), at(f.ListMultiRes, 1), at(f.pct_color, 0), resetChecked(f.PCTMultRes, false),
      atDefault(f.Variance_fuzzyc), atDefault(f.AAxis), atDefault(f.num_bits_grayquant), atDefault(f.BAxis), atDefault(f.EntryLevel),
      at(f.Graylevel_method, 0), at(f.SimilarityMultiRes, 4), at(f.PixelDistanceMultiRes, 2),
      at(f.ThresholdMultiRes, 4), at(f.Percentagemultires, 6), resetOption(f.ClosingMor, always),
      resetChecked(f.RotationMor, true), atDefault(f.KernalType), atDefault(f.BooleanMor), atDefault(f.KernelSizeMor),
      resetList(f.cmbIteration), atDefault(f.WidthMor), resetList(f.cmbSubFields), atDefault(f.HeightMor), atDefault(f.Combo2)};
  // All fourteen surround boxes are cleared before 1 and 7 are checked again, matching how the tab
  // was built.
  for (int i = 1; i <= 14; ++i) resets.push_back(resetChecked(f.Check1[i], false));
  resets.push_back(resetChecked(f.Check1[1], true));
  resets.push_back(resetChecked(f.Check1[7], true));
  // The tab's resets travel with the FuzzyC row, the option Reset chooses.
  f.Operations.add({.code = AnalysisOp::FuzzyC, .result = "fuzzyc", .panel = 3, .option = f.FuzzyC,
                    .resets = resets,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      // Held to the range its caption gives, "(0 - 20.0)".
                      run.setResult(op.Fuzzyc_Segment(
                          run.work, numberOf(run.form.Variance_fuzzyc, {.high = 20, .method = "Fuzzyc_Segment"})));
                    })});
  f.Operations.add({.code = AnalysisOp::GrayQuantization, .result = "grayQuant", .panel = 3, .option = f.GrayQuant,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      const int32_t bits = whole(run.form.num_bits_grayquant);
                      // Position 0, Standard, uses plain quantization; IGS, or no position at all,
                      // uses Igs_Segment.
                      if (common::listIndex(run.form.Graylevel_method) == 0)
                        run.setResult(op.Gray_Quant_Segment(run.work, bits));
                      else
                        run.setResult(op.Igs_Segment(run.work, bits));
                    })});
  f.Operations.add({.code = AnalysisOp::HistogramThreshold, .result = "histThresh", .panel = 3,
                    .option = f.HistThreshold,
                    .call = analysisCall(f, [&op](AnalysisRun& run) { run.setResult(op.Hist_Thresh_Segment(run.work)); })});
  f.Operations.add({.code = AnalysisOp::MedianCut, .result = "medCut", .panel = 3, .option = f.MedianCut,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      // Held to the range its caption gives, "(2 -1000)".
                      const int32_t colors = wholeOf(run.form.newcolor, {.low = 2, .high = 1000, .method = "Median_Cut_Segment"});
                      run.setResult(op.Median_Cut_Segment(run.work, colors, 0, 0, 0, 0));
                    })});
  const auto leadingWhole = [](QComboBox* list) {
    return whole(list);
  };
  f.Operations.add({.code = AnalysisOp::PctMedian, .result = "pctMed", .panel = 3, .option = f.PCTMedian,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      // Held to the range its caption gives, "(2 -1000)".
                      const int32_t colors = wholeOf(run.form.pct_color, {.op = "Pct_Median_Segment", .param = "colors", .low = 2,
                                                                          .high = 1000, .method = "Pct_Median_Segment"});
                      // The colour segmentation runs on Remap_Image(work, 0, 0, 255), handed to
                      // run.made, instead of on the working copy.
                      const int32_t B = run.run.made(op.Remap_Image(run.work, 0, 0, 255));
                      run.setResult(op.Pct_Median_Segment(B, colors));
                    })});
  f.Operations.add({.code = AnalysisOp::SctCenter, .result = "sct", .panel = 3, .option = f.SctCenter,
                    .call = analysisCall(f, [&op, leadingWhole](AnalysisRun& run) {
                      // As for PCT/Median, the split runs on the remapped copy; the A and B axis
                      // counts are read as whole numbers.
                      const int32_t B = run.run.made(op.Remap_Image(run.work, 0, 0, 255));
                      run.setResult(op.Sct_Split_Segment(B, leadingWhole(run.form.AAxis), leadingWhole(run.form.BAxis)));
                    })});
  f.Operations.add({.code = AnalysisOp::MultiResolution, .result = "multiRes", .panel = 3,
                    .option = f.MultiResolution,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      // The PCT flag is read even when no criterion is chosen; returning without a
                      // result then makes the Apply ask to check the parameters.
                      const auto c = criterion(run.form);
                      const int32_t pct = value(run.form.PCTMultRes);
                      if (!c) return;
                      run.setResult(op.Multi_Resolution_Segment(run.work, c->choice, c->first, c->second, pct));
                    })});
  f.Operations.add({.code = AnalysisOp::SplitMerge, .result = "splitMerge", .panel = 3, .option = f.SplitMerge,
                    .call = analysisCall(f, [&op, leadingWhole](AnalysisRun& run) {
                      const auto c = criterion(run.form);
                      const int32_t pct = value(run.form.PCTMultRes);
                      if (!c) return;
                      // Split and merge passes the entry level, 1 to 8 in its list, before the
                      // criterion's three values and the PCT flag.
                      run.setResult(op.Split_Merge_Segment(run.work, leadingWhole(run.form.EntryLevel), c->choice,
                                                           c->first, c->second, pct));
                    })});
  f.Operations.add({.code = AnalysisOp::Morphology, .result = "morph", .panel = 3,
                    .option = f.Morphologicalfilters, .call = analysisCall(f, morphology)});
  f.Operations.add({.code = AnalysisOp::Watershed, .result = "watershed", .panel = 3, .option = f.WatershedOption,
                    .call = analysisCall(f, [&op](AnalysisRun& run) {
                      // Merge Result is passed as 1 or 0, and the threshold is read even while its
                      // list is disabled.
                      run.setResult(op.Watershed_Segment(run.work, value(run.form.Check2), number(run.form.Combo2)));
                    })});
}

}  // namespace forms
