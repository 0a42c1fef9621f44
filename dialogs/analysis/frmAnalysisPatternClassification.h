// frmAnalysisPatternClassification: the pattern classification dialog. It
// classifies the records of a test feature file against a training feature
// file with the chosen normalisation, distance or similarity measure and
// classifier; the imaging server reads both files and writes the output
// file, which the dialog shows in the feature result window.
//
// It shares the analysis dialog's six-tab strip and its place: tab 6 is this
// form, tabs 1 to 5 hand back to the analysis dialog.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "forms/OperationTable.h"
#include "forms/TabbedDialog.h"

namespace forms {

// One classifier call as the dialog makes it.
struct ClassifierCall {
  enum Method { NearestNeighbor, KNearestNeighbor, NearestCentroid };
  Method method = NearestNeighbor;
  QString testFile, trainingFile, outputFile;
  int32_t normalization = 0, measure = 0;
  int32_t K = 0;  // K-nearest neighbour only
  float sMin = -1, sMax = -1, softmaxR = -1, minkowskiR = 3;
  // Set by the classifier on a failure it can explain: which file failed
  // and why ("the test file /x/t.txt: line 9: ...").
  QString failure;
};

// Runs a call and answers its status (below 1 for success).
using Classifier = std::function<int32_t(ClassifierCall&)>;

// The three classifiers of the raw server instance MainImagingServer.
int32_t serverClassifier(ClassifierCall& call);

class frmAnalysisPatternClassification : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmAnalysisPatternClassification(LoadKey);

  QTabBar* AnalysisTabStrip;

  // Data Normalization.
  QGroupBox* Data_Normalization = nullptr;
  QRadioButton *Option15 = nullptr, *Option4 = nullptr, *Option5 = nullptr, *Option6 = nullptr,
               *Option13 = nullptr, *Option14 = nullptr;
  QLabel *Label2 = nullptr, *Range_Normalize = nullptr, *Unit_Vector_Normalization = nullptr,
         *Standard_Normal_Density_Normalization = nullptr, *Label8 = nullptr, *Label9 = nullptr;
  // s_min, s_max and softmax r.
  QLabel *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr;
  QLineEdit *Text4 = nullptr, *Text5 = nullptr, *Text6 = nullptr;

  // Distance and Similarity Measures.
  QGroupBox* Distance_and_Similarity_Measures = nullptr;
  std::array<QLabel*, 2> Label3{};
  QRadioButton *Option7 = nullptr, *Option8 = nullptr, *Option9 = nullptr, *Option10 = nullptr,
               *Option11 = nullptr, *Option12 = nullptr;
  QLabel *ed = nullptr, *cb = nullptr, *mvm = nullptr, *md = nullptr, *vip = nullptr,
         *tm = nullptr;
  QLabel* Label4 = nullptr;
  QComboBox* Combo1 = nullptr;  // Minkowski r

  // Classification Algorithms.
  QGroupBox* Classification_Algorithms = nullptr;
  QRadioButton *Option1 = nullptr, *Option2 = nullptr, *Option3 = nullptr;
  QLabel *Nearest_Neighbor = nullptr, *K_Nearest_Neighbor = nullptr, *Nearest_Centroid = nullptr;
  QLabel* Label7 = nullptr;
  QComboBox* Combo2 = nullptr;  // K

  // The three files.
  QGroupBox* Frame1 = nullptr;
  std::array<QLabel*, 3> Label6{};
  QComboBox *cmbTrainSet = nullptr, *cmbTestSet = nullptr, *cmbOutput = nullptr;
  QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr;

  QPushButton *cmdAnalysisHelp = nullptr, *Cancel = nullptr, *cmdReset = nullptr,
              *Apply = nullptr;

  // Full path of each list entry (the same index in all three lists).
  QStringList FeatureFilePaths;
  int16_t FeatureFileCount = 0;
  QString TrainingFilePath, TestFilePath, OutputFilePath;

  // The classifiers the Apply calls (the server's, unless replaced).
  Classifier classifier = serverClassifier;
  // One row per classifier; Reset writes the first row's values. The
  // chosen row is the classifier whose option was chosen last.
  OperationTable Operations;

  void Form_Load() override;
  void AnalysisTabStrip_Click(int tab);

  void Apply_Click();
  void Cancel_Click();
  void cmdReset_Click();
  void cmdAnalysisHelp_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void cmbTrainSet_Click();
  void cmbTestSet_Click();
  void cmbOutput_Click();
  void cmbOutput_KeyUp();

  // The codes passed to the server for the options chosen now.
  int32_t normalizationCode() const;
  int32_t measureCode() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int16_t AddFeatureFile(const QString& name, const QString& path);
  // Adds an entry to the end of the three lists.
  void appendEntry(const QString& name, const QString& path);
  void takeFromList(QComboBox* list, QString& field);
  // The open or save dialog of a file button; empty when cancelled.
  QString chooseFile(QComboBox* list, bool save);
  void openInto(QComboBox* list, QString& field);
  // Shows the parameters of a normalisation, measure or classifier option.
  void showParametersOf(QRadioButton* option);
  // Apply with the classifier `method`.
  void classify(OperationRun& run, ClassifierCall::Method method);
  void finishRun(int32_t status, const QString& failure = QString());

  // The clickable label of each option.
  std::map<QObject*, QRadioButton*> labelOption_;
};

}  // namespace forms

forms::frmAnalysisPatternClassification& frmAnalysisPatternClassification();
