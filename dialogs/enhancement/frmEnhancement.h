// frmEnhancement: the enhancement dialog. Four tabs of operations
// (histograms, pseudocolour, sharpening, smoothing), one option button per
// operation, and one shared Parameters frame laid out anew for the chosen
// operation. Each operation is a row of the dialog's operation table: its
// tab and button, how it lays out the Parameters frame (what Reset brings
// back) and its call; the chosen one is kept as its code.
#pragma once

#include <array>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "forms/OperationTable.h"
#include "forms/TabbedDialog.h"

namespace forms {

// The operations; the number is the operation's code, as on its button's
// name, and picks its result word.
enum class EnhancementOp : int16_t {
  HistogramEqualization = 1, HistogramSlide, HistogramStretch, HistogramShrink, LocalEqualization,
  AdaptiveContrast, AceII, LogAce, ExpAce, HistogramMatching, LinearModification,
  GrayLevelMultiplication,
  GrayLevelMapping, FrequencyDomainMapping, IntensitySlicing,
  SharpeningI, SharpeningII, HighPassSpatial, HighBoost, UnsharpMasking, FftSharpening,
  DctSharpening, HighFrequencyEmphasis, HomomorphicSharpening,
  MeanFilter, MedianFilter, MidpointFilter, GaussianFilter, ContraHarmonicFilter, YpmeanFilter,
  FftSmoothing, DctSmoothing,
  GrayLevelMappingII,
};

class frmEnhancement : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmEnhancement(LoadKey);

  // One row per operation, and the chosen one (Operations.chosen()).
  OperationTable Operations;

  QTabBar* EnhancementTabStrip;
  QWidget* HistogramBox;
  // The tab frames: Histograms, Pseudocolor, Sharpening, Smoothing.
  QGroupBox* Frame1;
  QGroupBox* Frame5;
  QGroupBox* Frame3;
  QGroupBox* Frame4;
  // Option button n is operation n (index 0 unused).
  std::array<QRadioButton*, 34> CommandOptions{};

  // The shared Parameters frame.
  QGroupBox* Frame2;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QRadioButton* Option10;
  QRadioButton* Option11;
  QRadioButton* Option12;
  QRadioButton* Option13;
  QComboBox* Combo1;
  QComboBox* Combo2;
  QComboBox* Combo3;
  QComboBox* Combo4;
  QComboBox* Combo5;
  QCheckBox* Check1;
  QCheckBox* Check2;
  QPushButton* cmdLoadMappingFile;
  QComboBox* cmbRemapFileName;  // full paths beside Combo1's names; never shown
  std::array<QComboBox*, 3> ImageCombo{};

  // The Intensity Slicing frame over the Parameters frame.
  QGroupBox* Frame15;
  QLabel* Label7;
  std::array<QLabel*, 8> LabelBox{};
  std::array<QComboBox*, 20> ComboBox{};
  std::array<QFrame*, 12> ColorShape{};
  QCheckBox* Check3;

  QPushButton* cmdEnhancementHelp;
  QPushButton* Command1;
  QPushButton* Cancel;
  QPushButton* btnReset;
  QPushButton* OK;

  void Form_Load() override;

  // Tab n (from 1) comes into view and its first operation is chosen.
  void EnhancementTabStrip_Click(int tab);
  // The operation becomes the current one and its panel is laid out.
  void CommandOptions_Click(EnhancementOp op);
  void btnReset_Click();
  void Cancel_Click();
  void cmdEnhancementHelp_Click();
  void Command1_Click();
  // Apply.
  void OK_Click();
  void Combo1_Click();
  void cmdLoadMappingFile_Click();

  // Lists a map file (full path) under "Gray level mapping II", or selects
  // it when it is listed already.
  void addNewMap(const QString& mapFile);

  // The mapping files of the installation listed in Combo1, the first chosen.
  void listMappingFiles();

 private:
  void ShowOperationPanel();
  void addOrSelectMap(const QString& path);
};

}  // namespace forms

forms::frmEnhancement& frmEnhancement();
