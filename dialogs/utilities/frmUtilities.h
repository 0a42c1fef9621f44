// frmUtilities: the Utilities dialog. One operation at a time: its option
// panel lies in view, every other panel is parked off to the left and
// disabled, and the title reads "Utilities->Group->Operation".
//
// Every operation is a row of the dialog's table (Operations), keyed by its
// code (UtilitiesOp): its caption, its menu item, its panel, its Reset values
// and its call. The main window's menu items choose a row (choose()); Apply
// runs the chosen row through the table, Reset writes its Reset values. The rows are written in
// the group files (UtilitiesArith.cpp, UtilitiesConvert.cpp, ...); see
// UtilitiesRun.h for how a row is written.
#pragma once

#include <array>
#include <cstdint>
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

#include "dialogs/utilities/UtilitiesRun.h"
#include "forms/Forms.h"
#include "forms/OperationTable.h"

namespace forms {

class frmUtilities : public FormBase {
  Q_OBJECT
 public:
  explicit frmUtilities(LoadKey);
  ~frmUtilities() override;

  void Form_Load() override;
  void Form_Activate() override;
  // What the dialog shows for a failed Apply (its mask editors word their
  // refusals the same way).
  static const FailureTexts& applyTexts();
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
  // A panel's place in that order; the Pratt panel comes after the last.
  int panelIndex(const QWidget* panel) const;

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
  // Why the blur panel's circle does not fit the mask built for it (the
  // mask would cut it), empty when it fits: the Apply of Specify a blur
  // refuses with it. A mask handed back clears it (the user's own cells).
  QString BlurMaskCut;
  // Stores the sizes and copies mask_height x mask_width values of `ref`
  // (never more than it holds, never more than 121).
  void SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref);

  // ---- the operations ----
  // One row per operation, and the chosen one (UtilitiesOp::None: none).
  OperationTable Operations;

  // ---- Apply ----
  void OK_Click();
  // The input check of every branch (InputCheck, see UtilitiesRun.h); shows
  // its message and answers false when the inputs are missing or do not fit.
  bool check_Input_Image(InputCheck what, int16_t bands = 0);

  // ---- panel mechanism ----
  void hidePicture();
  void ShowFrame();
  // Chooses the row of `code`, as its menu item does: its panel in view, its
  // controls shown, its title as the caption, then its further steps; Reset
  // is enabled when the row has values to restore.
  void choose(UtilitiesOp code);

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildPanels(QWidget* body);
  // The rows of every group; then each list the panel builder left without a
  // text shows its Reset entry, and the options and boxes stand as Reset
  // leaves them.
  void addRows();
  void startFromResets();
  QMetaObject::Connection activation_;
};

}  // namespace forms

// The dialog, loaded on first reference.
forms::frmUtilities& frmUtilities();
