// The Segmentation tab of the analysis dialog: nine segmentation methods and
// the morphological filters (codes 7 to 15 and 50).
#pragma once

#include <array>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace forms {

class frmAnalysis;

// Non-owning widget pointers that stay null until buildSegmentationTab fills them, so it must run
// before any member is used.
struct AnalysisSegmentationControls {
  QWidget* Segmentation = nullptr;  // the tab's frame
  QButtonGroup* segmentationOptions = nullptr;
  QRadioButton *FuzzyC = nullptr, *GrayQuant = nullptr, *HistThreshold = nullptr,
               *MedianCut = nullptr, *PCTMedian = nullptr, *SctCenter = nullptr,
               *MultiResolution = nullptr, *SplitMerge = nullptr, *WatershedOption = nullptr,
               *Morphologicalfilters = nullptr;
  QComboBox *Variance_fuzzyc = nullptr, *num_bits_grayquant = nullptr,
            *Graylevel_method = nullptr, *newcolor = nullptr, *pct_color = nullptr,
            *AAxis = nullptr, *BAxis = nullptr, *ListMultiRes = nullptr, *EntryLevel = nullptr,
            *ThresholdMultiRes = nullptr, *Percentagemultires = nullptr,
            *SimilarityMultiRes = nullptr, *PixelDistanceMultiRes = nullptr, *Combo2 = nullptr;
  QCheckBox *PCTMultRes = nullptr, *Check2 = nullptr;
  // Morphology.
  QWidget *fraMorphological = nullptr, *fraMorphoSE = nullptr, *fraIterativeMod = nullptr;
  QButtonGroup* morphologyOptions = nullptr;
  QRadioButton *ClosingMor = nullptr, *OpeningMor = nullptr, *ErosionMor = nullptr,
               *DilationMor = nullptr, *InterativeMor = nullptr;
  QComboBox *KernalType = nullptr, *KernelSizeMor = nullptr, *WidthMor = nullptr,
            *HeightMor = nullptr, *BooleanMor = nullptr, *cmbIteration = nullptr,
            *cmbSubFields = nullptr;
  QCheckBox* RotationMor = nullptr;
  // The {} initialiser starts every slot as null; box numbers index the array directly, and
  // surroundList reports the numbers of the checked boxes.
  std::array<QCheckBox*, 15> Check1{};  // 1..14
  QPushButton* ViewSourrounds = nullptr;

  void hide_all_seg();
};

// Creates the tab's widgets and stores them in the form's members; handlers and surroundList
// depend on it having run.
void buildSegmentationTab(frmAnalysis& f);
// The surround list: the numbers of the checked boxes joined by commas.
QString surroundList(const frmAnalysis& f);

}  // namespace forms
