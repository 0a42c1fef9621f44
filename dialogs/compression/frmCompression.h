// frmCompression: the compression dialog. Twenty preprocessing, lossless and
// lossy methods sorted on three tabs; one "Parameters" frame of generic
// controls that each method captions, fills and presets for itself; Apply
// codes the current image into a numbered compressed-data file, decodes it
// and queues the result with the file's number; Save Compressed Data copies
// the data of a queued result where the user chooses.
#pragma once

#include <array>
#include <cstdint>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "forms/DialogControls.h"
#include "forms/OperationTable.h"
#include "forms/TabbedDialog.h"

namespace forms {

// The methods; the number is the method's, as on its button's name.
enum class CompressionOp {
  BinaryToGray = 1, GrayToBinary, SpatialQuantization, GraylevelQuantization, BitPlaneRlc,
  Huffman, ZivLempel, LosslessDpc, Btc, MultilevelBtc, PredictiveMultilevelBtc, Jpeg,
  DynamicWindowRlc, LossyDpc, Zonal, Fractal, VectorQuantization, Xvq, TransformCompression,
  AllBitPlanesRlc,
};

// What Apply reads from the panel before it runs a method.
struct CompressionPanelValues {
  int32_t BandChoice = 0;   // 1 Option11, 2 Option12, 3 Option13, 0 none
  int32_t FirstCheck = 0;   // Check1
  int32_t SecondCheck = 0;  // Check2
  int32_t BitMask = 0;      // sum of 2^i over the ticked bitCheck(i)
  std::array<QString, 5> ListTexts;  // ComboBox(0) to ComboBox(4)
};

class frmCompression : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmCompression(LoadKey);

  // ---- the dialog ----
  // "Preprocessing" (1), "Lossless" (2), "Lossy" (3).
  QTabBar* CompressionTabStrip;
  QWidget* HistogramBox;  // holds the three method frames and Frame2
  // The method buttons, index = method number 1 to 20 (0 unused).
  std::array<QRadioButton*, 21> CommandOptions{};
  QPushButton* cmdCompressionHelp = nullptr;
  QPushButton* Command2 = nullptr;  // "Save Compressed Data"
  QPushButton* Cancel = nullptr;
  QPushButton* btnReset = nullptr;
  QPushButton* OK = nullptr;  // "Apply"
  // The selected method's number as text, "1" to "20".
  int method() const { return Operations.chosen().value; }
  bool chosen(CompressionOp op) const { return Operations.chosen<CompressionOp>() == op; }
  // The codebook file chosen with cmdCodebook; "" at load.
  QString CodebookPath;
  // One row per method: its tab, its button, its panel (what Reset lays
  // out again) and its call.
  OperationTable Operations;

  // ---- the Parameters frame ----
  QGroupBox* Frame2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QRadioButton* Option11 = nullptr;
  QRadioButton* Option12 = nullptr;
  QRadioButton* Option13 = nullptr;
  std::array<QComboBox*, 6> ComboBox{};
  QCheckBox* Check1 = nullptr;
  QCheckBox* Check2 = nullptr;
  QWidget* Toolbar1 = nullptr;
  std::array<QCheckBox*, 8> bitCheck{};
  std::array<QRadioButton*, 4> Option1{};
  QPushButton* cmdCodebook = nullptr;
  QLabel* LabelVQ = nullptr;
  std::array<QPushButton*, 4> CustomButtons{};
  std::array<QLineEdit*, 30> TextQuant{};
  std::array<QLabel*, 4> LabelBand{};
  std::array<QLabel*, 10> LabelSubImage{};

  // ---- handlers ----
  void Form_Load() override;
  void CompressionTabStrip_Click(int tab);
  void CommandOptions_Click(int index);
  void btnReset_Click();
  void Cancel_Click();
  void cmdCompressionHelp_Click();
  void Check1_Click();
  void Check2_Click();
  void ComboBox_Click(int index);
  void CustomButtons_Click(int index);
  void Option1_Click(int index);
  void OptionRow_Click();  // Option11, Option12, Option13
  void OK_Click();
  // What Apply and the save button say without an image.
  static constexpr const char* kNoInput = "this operation must have an input image";
  void cmdCodebook_Click();
  void Command2_Click();

  // ---- the panel ----
  void ShowMethodPanel(int methodNumber);
  void HideCustomButtons();
  void UpdateQuantGrid();
  void UpdateDcQuantCheck();

  // The selected codebook mode (Option1 index), -1 when none is.
  int codebookMode() const;

  // ---- Apply ----
  CompressionPanelValues ReadPanelValues() const;
  // The compressed-data folder ("compression" in the private temp folder).
  static QString CompressionFolder();


 private:
  QLabel* label(int k) const;
  // Caption, fill and default entry of one list row; a parameter's list
  // with its record's default.
  void listRow(int labelNo, const QString& caption, int list, const QStringList& entries,
               const QString& preset);
  void listRow(int labelNo, const QString& caption, int list, const ParamList& p) {
    listRow(labelNo, caption, list, p.items, p.start);
  }
  void recursionSizes();
  // The twenty rows of Operations (CompressionMethods.cpp).
  void addMethodRows();
  void layoutQuantGrid();
  void applyCodebookMode(int mode);
  // The JPEG tables as the "Quant. table" list reads (the standard ones, or
  // all ones), shown in the open editors and written to "quant.txt"; a file
  // that cannot be written is reported.
  void resetJpegTables();

  // The "Quant. table" entry that made the JPEG tables, which the JPEG
  // panel shows again when the method is chosen again.
  QString jpegTablesMadeBy_ = QStringLiteral("default");
  // True while ShowMethodPanel presets the lists: a preset is no choice of
  // the user's and leaves the JPEG tables as they are.
  bool layingOut_ = false;
  std::array<QButtonGroup*, 3> methodGroups_{};
  QButtonGroup* optionGroup_ = nullptr;
};

}  // namespace forms

forms::frmCompression& frmCompression();
