// frmUtilities: the Utilities dialog. One operation at a time: its option
// panel lies in view, every other panel is parked off to the left and
// disabled, and the caption ("Utilities->Group->Operation") is the dialog's
// whole notion of the current operation.
//
// Apply is one frame (OK_Click in frmUtilities.cpp) over a table of branches,
// one row per operation caption (UtilitiesBranches.h). Adding a branch group:
//   1. write its rows in a source file of its own, e.g.
//      dialogs/utilities/UtilitiesConvert.cpp, as a function
//      `std::vector<UtilitiesBranch> convertBranches()` (declared in
//      UtilitiesBranches.h; the empty stub that stands there now is replaced);
//   2. each row gives its place in the dispatch order, the full caption it
//      answers, and its body: `a.check(mode, bands)` first, then copies made
//      through `a.copy(...)`, its own checks through `a.refuse(...)`, its
//      bridge calls, and either `a.result(handle, suffix)` for the tail to
//      name and queue, or `a.report(...)` / `a.end()` for an operation that
//      shows a value and queues nothing.
// The frame, its tail, its error handler and the freeing of every working
// copy are shared; a group file never repeats them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "forms/Forms.h"

namespace forms {

class frmUtilities : public FormBase {
  Q_OBJECT
 public:
  explicit frmUtilities(LoadKey);
  ~frmUtilities() override;

  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;

  // ---- buttons ----
  QPushButton* cmdUtilitiesHelp;
  QPushButton* Cancel;
  QPushButton* Reset;
  QPushButton* OK;

  // ---- panels (hidePicture's order; the Pratt panel last) ----
  QWidget *pctNone, *pctArithLogic, *pctThreshold, *pctColorSpace, *pctHalftone,
      *pctGrayLevelQuantization, *pctGrayCodeNatural, *pctColorToGray, *pctDataType,
      *pctLabelImage, *pctCreateCheckerboard, *pctCreateCircle, *pctCreateEllipse, *pctCreateLine,
      *pctCreateRectangle, *pctCreateCosineWave, *pctCreateSineWave, *pctCreateSquareWave,
      *pctCreateExtractBand, *pctCreateAssembleBands, *pctCreateBlackImage, *pctCreateNoise,
      *pctCreateBorderMask, *pctCreateBorderImage, *PctEnhanceBrightenDarken,
      *PctEnhanceEdgeEnhancement, *PctEnhanceHistogramEqualization, *PctEnhanceHistogramStretch,
      *PctEnhancePseudocolor, *PctEnhanceSharpening, *PctFilterMean, *PctFilterMedian,
      *pctFilterEmbossFilter, *pctFilterLaplacianFilter, *PctFilterSpecifyFilter,
      *PctFilterSpecifyBlur, *PctSizeCrop, *pctSizeDouble, *PctSizeResize, *PctSizeSpatialQuant,
      *PctMiscCompareImages, *PctMiscImageDataRange, *PctMiscImageStatistics;
  QWidget* pctComparePrattMerit;
  // The 43 parked panels, in hidePicture's order.
  std::vector<QWidget*> parkedPanels() const;

  // ---- current-image boxes: 0 to 34, but 25 and 31 (nullptr) ----
  std::array<QLineEdit*, 35> txtCurrentImage{};

  // ---- Arith/Logic ----
  QLabel* LabelOperation;
  QRadioButton *OptionMultiplyWithImage, *OptionMultiplyByConstant;
  QLabel* LabelSecondImage;
  QComboBox* ComboSecondImage;
  QComboBox* ComboMiltiplyByConstant;
  QRadioButton *optWith, *optWithout;
  QLabel* LabelByteClipping;
  // ---- Compare, Pratt ----
  QComboBox* ComboCompareSecondImage;
  std::array<QRadioButton*, 4> OptionCompareImages{};
  QComboBox* cmbEDImages;
  QComboBox* cmbPrattScaleFactor;
  QLabel* lblPrattResult;
  std::array<double, 7> PrattScaleFactors{};
  // ---- Convert ----
  QComboBox* ComboThreshold;
  QRadioButton *OptionInByte, *OptionInByte1;
  std::array<QRadioButton*, 6> OptionHalftone{};
  QComboBox* ComboHalftoneThreshold;
  QComboBox* ComboColorSpace;
  QCheckBox *CheckColorSpaceForward, *Check2, *Check3;
  QComboBox* ComboGrayLevelQuantization;
  std::array<QRadioButton*, 15> Option1{};  // (1), (4), (14)
  QRadioButton *OptionIGS, *OptionBinToGray, *OptionLuminance;
  QLabel* LabelDataType;
  std::array<QRadioButton*, 4> OptionDataType{};
  // ---- Create ----
  std::array<QComboBox*, 6> ComboCheckerboard{}, ComboCircle{}, ComboEllipse{}, ComboLine{},
      ComboRectangle{};
  QCheckBox* CheckDegenerateCircle;
  std::array<QComboBox*, 4> ComboCosineWave{}, ComboSineWave{}, ComboSquareWave{};
  std::array<QRadioButton*, 3> OptionExtractBand{};
  std::array<QComboBox*, 3> ComboBand{};
  std::array<QComboBox*, 2> ComboBlackImage{};
  std::array<QRadioButton*, 7> OptionNoise{};
  QRadioButton* OptionUseCurrentImage;
  std::array<QComboBox*, 7> ComboNoise{};
  std::array<QLabel*, 7> LabelNoise{};
  // ---- Enhance ----
  QComboBox* ComboBrightenFactor;
  std::array<QRadioButton*, 4> OptionEdgeEnhancement{};
  QComboBox* ComboEdgeEnhancement;
  std::array<QRadioButton*, 4> OptionHistogramEqualization{};
  std::array<QComboBox*, 4> ComboHistogramStretch{};
  std::array<QRadioButton*, 2> OptionPseudocolor{};
  std::array<QComboBox*, 5> ComboPseudocolor{};
  std::array<QLabel*, 5> LabelPseudocolor{};  // their labels
  std::array<QComboBox*, 3> ImageCombo{};      // picture lists, items 1..5
  std::array<QLabel*, 3> Label4{};
  QCheckBox *CheckRemapping, *CheckAddOriginal;
  std::array<QRadioButton*, 2> OptionMask{};
  std::array<QComboBox*, 3> Combosharpening{};
  // ---- Filter ----
  QComboBox* ComboMean;
  std::array<QRadioButton*, 2> OptionMedian{};
  QComboBox* ComboMedian;
  std::array<QRadioButton*, 5> OptionEmbossFilter{};
  std::array<QRadioButton*, 3> OptionLaplacianFilter{};
  QComboBox* ComboSpecifyFilter;
  QCheckBox* CheckNormalization;
  std::array<QRadioButton*, 5> OptionSpecifyFilter{};
  std::array<QComboBox*, 7> ComboSpecifyBlur{};
  std::map<int, QLabel*> Label1;  // (55), (56): the blur shape's size labels
  QPushButton* CommandEditMask;
  // ---- Size, Stats ----
  std::array<QComboBox*, 4> ComboCrop{};
  std::array<QComboBox*, 2> ComboResize{};
  std::array<QRadioButton*, 2> OptionResize{};
  std::array<QComboBox*, 3> ComboSpatialQuantization{};
  std::array<QLineEdit*, 12> TextDataRange{};
  QCheckBox* CheckConvertToByte;
  QPlainTextEdit* TextStatistics;

  // The option groups that are exclusive sets (for clearing them).
  QButtonGroup *grpEmbossFilter, *grpLaplacianFilter, *grpSpecifyFilter;

  // ---- the convolution mask the four mask operations share ----
  int32_t MaskHeight = 0;
  int32_t MaskWidth = 0;
  std::array<double, 122> MaskValues{};
  // Stores the sizes and copies mask_height x mask_width values of `ref`
  // (never more than it holds, never more than 121).
  void SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref);

  // ---- Apply ----
  QString ResultSuffix;
  bool ResultNameComplete = false;
  void OK_Click();
  // The input check of every branch: modes 0 to 4 (see the .cpp); shows its
  // message and answers false when the inputs are missing or do not fit.
  bool check_Input_Image(int16_t mode, int16_t bands);

  // ---- panel mechanism and selectors ----
  void hidePicture();
  void ShowFrame();
  // Runs the selector of that name; false when there is none.
  bool runSelector(const QString& name);
  void UtilitiesAdd_Click();
  void UtilitiesSubtract_Click();
  void UtilitiesMultiply_Click();
  void UtilitiesDivide_Click();
  void UtilitiesAND_Click();
  void UtilitiesOR_Click();
  void UtilitiesXOR_Click();
  void UtilitiesNOT_Click();
  void UtilitiesCompareTwoImages_Click();
  void UtilitiesPrattMerit();
  void UtilitiesBinaryThreshold_Click();
  void UtilitiesHalftone_Click();
  void UtilitiesColorSpace_Click();
  void UtilitiesGrayLevelQuantization_Click();
  void UtilitiesGrayCodeNaturaBinary_Click();
  void UtilitiesColorToGray_Click();
  void UtilitiesDataType_Click();
  void UtilitiesLabelImage_Click();
  void UtilitiesGrayToColor_Click();
  void UtilitiesCrop_Click();
  void UtilitiesDoubleSize_Click();
  void UtilitiesResize_Click();
  void UtilitiesSpatialQuant_Click();
  void UtilitiesImageDataRange_Click();
  void UtilitiesImageStatistics_Click();
  void UtilitiesCheckerboard_Click();
  void UtilitiesCircle_Click();
  void UtilitiesEllipse_Click();
  void UtilitiesLine_Click();
  void UtilitiesRectangle_Click();
  void UtilitiesCosineWave_Click();
  void UtilitiesSineWave_Click();
  void UtilitiesSquareWave_Click();
  void UtilitiesExtractBand_Click();
  void UtilitiesAssembleBands_Click();
  void UtilitiesBorderMask_Click();
  void UtilitiesBorderImage_Click();
  void UtilitiesBlackImage_Click();
  void UtilitiesAddNoise_Click();
  void UtilitiesBrightenDarken_Click();
  void UtilitiesEdgeEnhancememt_Click();
  void UtilitiesHistogramEqualization_Click();
  void UtilitiesHistogramStretch_Click();
  void UtilitiesPseudocolor_Click();
  void UtilitiesSharpening_Click();
  void UtilitiesMean_Click();
  void UtilitiesMedian_Click();
  void UtilitiesEmboss_Click();
  void UtilitiesLaplacian_Click();
  void UtilitiesSpecifyAFilter_Click();
  void UtilitiesSpecifyABlur_Click();

  // ---- handlers ----
  void Reset_Click();
  void Cancel_Click();
  void cmdUtilitiesHelp_Click();
  void OptionNoise_Click(int index);
  void OptionUseCurrentImage_Click();
  void OptionHalftone_Click();
  void OptionPseudocolor_Click(int index);
  void ComboColorSpace_Change();
  void cmbEDImages_Click();
  void ComboCrop_Change();
  void ComboSpecifyBlur_Change(int x);
  void CommandEditMask_Click();
  // Mouse release over an option of the three editor panels.
  void OptionEmbossFilter_MouseUp(int index);
  void OptionLaplacianFilter_MouseUp(int index);
  void OptionSpecifyFilter_MouseUp(int index);

  // ---- lifecycle ----
  QVariant UpdateImageList();
  void RefreshBlurMask();
  void BuildBlurMask();

  // The caption ("Utilities->Group->Operation").
  QString caption() const { return windowTitle(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPanels(QWidget* body);
  void select(QWidget* panel, const QString& caption, bool resetEnabled,
              const std::function<void()>& further = {});
  void arithSelector(const QString& word, bool multiply, bool secondImage);
  QMetaObject::Connection activation_;
};

}  // namespace forms

// The dialog, loaded on first reference.
forms::frmUtilities& frmUtilities();
