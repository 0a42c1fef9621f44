// frmRestoration: the restoration dialog. Four tabs: noise generators,
// spatial filters, frequency-domain restoration filters with their
// degradation function and the notch filter, and mesh warping.
//
// Each tab's file (Restoration<Tab>.cpp) makes the tab's controls and adds a
// row to the operation table (Operations) for every operation the tab owns:
// its code (RestorationOp), result word, tab, option, Reset values and call.
// The table keeps the chosen code. Apply (PerformRestoration) runs the
// chosen row through the table, which asks for a current image, makes the
// input image (the Noise tab's black image when asked for), runs the row's
// operation, reads the bridge's last-error code and queues the result under
// the current image's name and the row's word.
// Reset writes the Reset values of the shown tab's rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "forms/DialogControls.h"
#include "forms/MeshPointInput.h"
#include "forms/OperationTable.h"
#include "forms/TabbedDialog.h"
#include "platform/FileDialogs.h"

namespace forms {

// The operations; the number is the operation's code.
enum class RestorationOp {
  NegativeExponentialNoise = 1, RayleighNoise, GaussianNoise, UniformNoise, GammaNoise, SaltAndPepperNoise,
  ArithmeticMean, GeometricMean, HarmonicMean, ContraHarmonicMean, YpMean, Median, AdaptiveMedian, Minimum,
  Midpoint, Maximum, AlphaTrimmedMean, Mmse, AdaptiveContrast,
  MeshWarping,
  InverseFilter, GeometricMeanFilter, PowerSpectrumEqualization, ConstrainedLeastSquares, Wiener,
  PracticalWiener, ParametricWiener,
  // The notch filter on a transformed image, and the transform it needs.
  Notch, NotchTransform,
};

// One Apply as a row's operation sees it.
struct RestorationRun {
  OperationRun& run;
  // A copy of the current image, or the black image the Noise tab asks for.
  int32_t input = 0;
  // The notch filter's filtered transform, queued before the result.
  int32_t spectrum = 0;
};

// A row's operation: answers the result image (0 or less when the server
// made none).
using RestorationOperation = std::function<int32_t(RestorationRun&)>;

class frmRestoration : public TabbedDialog, public MeshPointInput {
  Q_OBJECT
 public:
  explicit frmRestoration(LoadKey);

  // "Noise" (1), "Spatial Filter" (2), "Frequency Filters" (3),
  // "Geometric Transforms" (4).
  QTabBar* ResotortationTabStrip;
  // The panel host and the four tab panels.
  QWidget* Picture1;
  QFrame *Noise, *SpatialFilter, *FreqFilter, *fraGeometricTransforms;
  QPushButton *cmdRestorationHelp, *Cancel, *cmdReset, *Apply;

  // One row per operation, and the chosen one.
  OperationTable Operations;

  // ---- Noise
  QRadioButton *NegativeExponential, *Rayleigh, *Gaussian, *Uniform, *Gamma, *SaltAndPepper;
  QComboBox *VarianceN_R, *VarianceG_U, *Mean, *VarianceG, *Alpha, *Pepper, *Salt;
  QRadioButton *UseCurrent, *UseBlack;
  QLabel* lblHeightNoise;
  QComboBox* Height_Noise;
  QLabel* lblWidthNoise;
  QComboBox* Width_Noise;

  // ---- Spatial Filter
  QRadioButton *ArithmeticSF, *GeometricSF, *HarmonicSF, *ContraHarmonicSF, *YPSF, *MedianSF,
               *AdaptiveMedianSF, *MinimumSF, *MidpointSF, *MaxminumSF, *AlphaTrimMeanSF, *MMSE,
               *AdpativeFilter;
  QComboBox* MaskSizeOF;
  QLabel* Label3;
  QLineEdit* TramSize;
  QComboBox* MaskSizeMF;
  QLabel* Label5;
  QComboBox *FiterOrderMF, *cmbYpFilterOrder, *cmbAdaptiveMedian, *KernelSizeMMSEAF, *NoiseVarianceAF,
            *LocalGainAF, *LocalGainMinAF, *LocalGainMaxAF, *LocalMeanAF, *KernelSizeAC;

  // ---- Frequency Filters: the restoration filters
  QGroupBox* Frame8;
  QRadioButton *FInverse, *Option2, *Option3, *Option4, *Option5, *Option6, *Option7;
  QLabel *Label44, *Label45, *Picture2;
  QFrame* Frame11;
  QLabel* lblNoiseImage;
  QComboBox* cmbNoiseImage;
  QLabel* lblOriginalImage;
  QComboBox* cmbOriginalImage;
  QLabel* lblAlpha;
  QComboBox* cmbAlpha;
  QLabel* lblGamma;
  QComboBox* cmbGamma;
  QLabel* lblK;
  QComboBox* cmbK;
  QLabel* lblCutoffFreq;
  QComboBox* freqfilter_cutoff_freq;
  QLabel* lblLimitGain1;
  QComboBox* freqfilter_limitgain;
  QLabel *lblLimitGain2, *Image1, *Label42;
  QLineEdit* txtFreqCurImageName;
  // The degradation function.
  QFrame* Frame9;
  QLabel* Label27;
  QRadioButton *speciafy_a_function, *use_Image;
  QComboBox* cmbUseImage;
  QFrame* Frame10;
  QLabel* Label28;
  QComboBox* freq_filter_mask_height;
  QLabel* Label29;
  QComboBox* freq_filter_mask_width;
  QPushButton* cmdEditMask;
  QLabel* Label30;
  QComboBox* FreqBlurShap;
  QLabel* Label31;
  QComboBox* degrade_height;
  QLabel* Label32;
  QComboBox* degrade_width;
  QLabel* Label33;
  QComboBox* Freq_buur_method;
  QLabel* lblWeight;
  QComboBox* cmbWeight;
  // The notch filter.
  QGroupBox* fraNotch;
  QRadioButton* Freq_Filter_Notch;
  QLabel* Label21;
  QComboBox *cmbFilterType, *cmbCol, *cmbRow, *cmbSize;
  QPushButton *cmdResNotchRedo, *cmdResNotchAdd;

  // ---- Geometric Transforms
  QRadioButton *optNewMesh, *optExistMesh, *optSineMesh;
  QLabel *Label47, *Label60, *Label25;
  QComboBox *cmbResGeoDirection, *cmbResGeoInterpolation;
  QGroupBox* fraMeshFile;
  QLabel* lblMeshFile;
  QPushButton* cmdMeshOpen;
  QGroupBox* fraNewMesh;
  QLabel* lblMeshSize1;
  QComboBox* cmbMeshCol;
  QLabel* lblMeshSize2;
  QComboBox* cmbMeshRow;
  QLabel *lblMeshSize3, *lblMeshNumber1, *lblMeshNumber, *lblMeshNumber2, *lblPoint1;
  QComboBox* cmbMeshIndex;
  QLabel *lblPoint2, *lblMeshCol, *lblPoint3, *lblMeshRow;
  QPushButton* cmdRedoMesh;
  QLabel* lblFinishMesh;
  QPushButton* cmdSaveMesh;
  QLabel *Label58, *Picture3, *Label59;

  // ---- Form-level state
  // The degradation mask as last built or edited, row by row.
  std::array<double, 122> MaskValues{};
  // A mask was handed back by the blur editor (and nothing changed since).
  bool MaskEdited = false;
  // The size the handed-back mask was edited at.
  int32_t MaskEditedHeight = 0;
  int32_t MaskEditedWidth = 0;
  // The last "Edit mask" failed: the edited values are not to be used.
  bool MaskEditFailed = false;
  // The last degradation function built (freed with the Apply that built it).
  int32_t DegradationImage = 0;
  // Transform block size of the last transform read or made.
  int32_t BlockSize = 0;
  // Index of the last transform chosen for the notch filter.
  int16_t TransformType = 0;
  std::vector<int32_t> NotchX, NotchY, NotchRadius;
  // The mesh in use (0 none) and the file last chosen.
  int32_t CurrentMesh = 0;
  QString MeshFileName;

  // The blur-mask editor opens on a mask (height, width, values row by row)
  // and hands the edited mask back through SpecifyFilter. Tests may put a
  // stand-in here; empty means the real editor.
  static inline std::function<void(int32_t, int32_t, std::span<const double>)> ShowBlurEditor;

  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;
  void ResotortationTabStrip_Click(int tab);

  // The current image's display name into the frequency-filter panel.
  void UpdateImageList();
  // The current viewer's last release position into the mesh labels and
  // the notch boxes.
  void Refresh() override;
  // The viewers' mesh points: the progress line and the point list.
  void ShowMeshMessage(const QString& text) override;
  void ListMeshPoint(int number) override;
  // The blur editor's hand-back: mask_height x mask_width values, row by row.
  void SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref);

  // Buttons and handlers that tests and other windows use.
  void Apply_Click();
  void Cancel_Click();
  void cmdReset_Click();
  void cmdRestorationHelp_Click();
  // The notch option chosen: the notch filter becomes the operation.
  void Freq_Filter_Notch_MouseUp();
  void cmdEditMask_Click();
  void cmdResNotchAdd_Click();
  void cmdResNotchRedo_Click();
  void cmdRedoMesh_Click();
  void cmdMeshOpen_Click();
  void cmdSaveMesh_Click();
  void InitMeshPanel();

  // The chosen operation, and choosing one.
  RestorationOp operation() const { return Operations.chosen<RestorationOp>(); }
  void setOperation(RestorationOp op) { Operations.choose(op); }
  // The panel of tab 1..4.
  QFrame* panel(int tab) const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFrame();
  void buildNoisePanel();
  void buildSpatialPanel();
  void buildFrequencyPanel();
  void buildDegradationFrame();
  void buildNotchFrame();
  void buildMeshPanel();

  void showPanel(QFrame* p, bool show);
  void fillImagePickers(bool restore);
  void copyViewerPosition();

  // Apply: a current image (or the black image), then the chosen row.
  void PerformRestoration();
  // The Noise tab is shown and asks for a black image.
  bool onBlackImage() const;
  // The call of a row: `operation` run on the input image the table made;
  // the table judges the result and queues it under the current image's
  // name, "_" and the row's word (a noise row on a black image: the word
  // alone); as the row's answer says, a transform shown log-remapped, a
  // spectrum queued before the result.
  OperationStep restorationCall(RestorationOperation operation);
  // A restoration filter's run: the degradation function H and the images
  // the filter asks for, the band check, the gain limit read, `filter` and
  // the inverse FFT of its result.
  enum class FilterImages { None, NoiseAndOriginal, SecondH };
  struct FilterInputs {
    int32_t input = 0, h = 0, noise = 0, original = 0, h2 = 0, gain = 0;
    QString cutoff;
    NumberField cutoffField;  // what a refusal of the cutoff's text names
  };
  int32_t restorationFilter(RestorationRun& r, FilterImages images,
                            const std::function<int32_t(const FilterInputs&)>& filter);
  // The Frequency Filters tab's restoration filter rows.
  void addFilterRows();
  int32_t notchTransform(RestorationRun& r);
  int32_t notchFilter(RestorationRun& r);
  int32_t meshWarping(RestorationRun& r);

  // Degradation function.
  void ShowFunctionControls(bool show);
  // The cutoff frequency and the gain limit with their labels.
  void showCutoffAndGain(bool show);
  void use_Image_Click();
  void FreqBlurShap_Click();
  // A side of the mask and the blur's along it (height or width): the blur's
  // follows the mask's, and the mask's grows to a larger blur's.
  void maskSideChanged(QComboBox* mask, QComboBox* blur);
  void blurSideChanged(QComboBox* mask, QComboBox* blur);
  int32_t degradationImage(OperationRun& run, int32_t bands);
  int32_t BuildDegradationFunction(OperationRun& run, int32_t bands);
  // The shape image times the blur kernel and the weight (S1 x B x weight);
  // `checkCircle` false skips the circle's size check.
  int32_t buildFromShape(OperationRun& run, bool checkCircle);

  // Notch.
  void cmbFilterType_Click();
  void showNotchItem(int index);

  // Mesh.
  void meshOptionClick(int option);
  void meshSizeChanged(QComboBox* list, bool picked);
  void cmbMeshIndex_Click();
  void takeMeshPoints();
  // The mesh files' open and save dialog, in the installation's mesh folder.
  platform::FileDialogRequest meshFileRequest(const QString& title);
  void repaintCurrentViewer();

  QButtonGroup* noiseOptions_ = nullptr;
  bool meshSizeBusy_ = false;
};

}  // namespace forms

forms::frmRestoration& frmRestoration();
