// The Features tab of the analysis dialog: the measurement of one object of
// a segmented image into a feature file (code 39, the feature run, in
// FeatureRun.cpp), "View Labeled Image" (code 43), and the choice, reading
// and writing of the feature file.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace forms {

class frmAnalysis;

struct AnalysisFeatureControls {
  QWidget* Features = nullptr;  // the tab's frame
  // "Original Image" and "Segmented Image" (item data: the image handle).
  QComboBox *ImList3 = nullptr, *ImList2 = nullptr;
  QLineEdit* Feature_Org_File = nullptr;
  // The object point, filled from the last click in a viewer.
  QLineEdit *FeatureRow = nullptr, *FeatureCol = nullptr;

  // The feature file.
  QComboBox* cmbFileName = nullptr;  // editable; tooltip: the chosen path
  QPushButton* cmdSaveAs = nullptr;  // "Save as ..."
  QLineEdit* feature_class = nullptr;
  QPushButton* Command1 = nullptr;  // "View Feature File"
  QPushButton* Command2 = nullptr;  // "View Labeled Image"

  // "BINARY OBJECT FEATURES"
  QGroupBox* Frame22 = nullptr;
  QCheckBox *BArea = nullptr, *Bcentorid = nullptr, *BOrientation = nullptr, *SPerimeter = nullptr,
            *SEulernumber = nullptr, *sProjections = nullptr, *SThinness = nullptr,
            *SAspectratio = nullptr;
  QPushButton* BselectAll = nullptr;
  QLineEdit *feature_project_width = nullptr, *feature_project_height = nullptr;
  // "RST-INVARIANT MOMENT-BASED FEATURES": rst[0] is rst1.
  QGroupBox* Frame23 = nullptr;
  QCheckBox* rst[7] = {};
  QPushButton* RSTSelectAll = nullptr;
  // "HISTOGRAM FEATURES"
  QGroupBox* Frame24 = nullptr;
  QCheckBox *hist_mean = nullptr, *hist_stddev = nullptr, *hist_skew = nullptr,
            *hist_energy = nullptr, *hist_entropy = nullptr;
  QPushButton* HistSelectAll = nullptr;
  // "TEXTURE FEATURES"
  QGroupBox* Frame25 = nullptr;
  QCheckBox *text_energy = nullptr, *text_inertia = nullptr, *text_correlation = nullptr,
            *text_inverse = nullptr, *text_entropy = nullptr;
  QComboBox* text_distance = nullptr;
  QPushButton* TextureSelectAll = nullptr;
  // "SPECTRAL FEATURES"
  QGroupBox* Frame26 = nullptr;
  QCheckBox* Spectral_feature = nullptr;
  QLineEdit *spect_band = nullptr, *spect_sector = nullptr;  // rings, sectors
  QPushButton* selectspctralfeatures = nullptr;

  // Full path of the chosen feature file; empty until one is chosen.
  QString FeatureFilePath;
  // The path of each entry of cmbFileName, by list position.
  QStringList FeatureFilePaths;
  // The chosen file's header as read (its lines up to the first beginning
  // "*** ", each ended by CR LF, then one more CR LF); empty for a new file.
  QString FeatureFileHeader;
  // A name was typed: the next feature run reads that file's header first.
  bool FeatureFileNameTyped = false;

  // ---- handlers ----
  void cmbFileName_Click();
  void cmbFileName_KeyUp();
  void cmdSaveAs_Click();
  void Command1_Click();  // shows the result window
  void Command2_Click();  // operation 43, then back to 39
  void BselectAll_Click();
  void RSTSelectAll_Click();
  void HistSelectAll_Click();
  void TextureSelectAll_Click();
  void selectspctralfeatures_Click();
  void Spectral_feature_Click();

  // Reads the header of the file at FeatureFilePath into FeatureFileHeader
  // and the whole file into the result window (shown or hidden as it was);
  // a missing or empty file leaves both empty. A read failure is thrown.
  void LoadFeatureFileHeader();
  // Appends `text` and CR LF to the file at FeatureFilePath; a file that was
  // not there joins the list. On failure shows "Please enter feature file
  // name using 'Save as' button." and answers false.
  bool AppendToFeatureFile(const QString& text);

  // The storing step at the end of a feature run, with the run's header text
  // and data line. AfterErrors: the user chose to write despite values that
  // are not numbers (one more empty line in the window).
  enum class StoreForm { Plain, AfterErrors };
  void StoreFeatureRecord(const QString& header, const QString& data, StoreForm form);

 private:
  frmAnalysis& self();
  // The header readers of the list click and of "Save as ...".
  void readChosenFile();
};

void buildFeaturesTab(frmAnalysis& f);
// The tab's steps of the dialog's load (after the other tabs' steps).
void loadFeaturesTab(frmAnalysis& f);

// A feature file as its readers see it.
struct FeatureFileText {
  bool exists = false;
  bool hasLines = false;  // an existing empty file has none
  QString header;         // as FeatureFileHeader holds it
  QString whole;          // every line, joined by CR LF
};
// Reads the file at `path` (a file that cannot be read is thrown as
// std::runtime_error with the reason).
FeatureFileText readFeatureFile(const QString& path);

}  // namespace forms
