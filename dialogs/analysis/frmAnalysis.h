// frmAnalysis: the analysis dialog (geometry, edge and line detection,
// segmentation, transforms, features). Its sixth tab hands over to the
// pattern classification dialog.
//
// How it is put together:
// - Each tab lives in its own files, dialogs/analysis/Analysis<Tab>.h/.cpp
//   (Geometry, Edges, Segmentation, Transforms, Features). The tab's controls
//   are the members of a struct Analysis<Tab>Controls that frmAnalysis
//   inherits, so code names them as the design does (frmAnalysis.Row_im).
// - build<Tab>Tab(frmAnalysis&) makes the tab's controls on its frame,
//   connects their handlers and registers one case function per operation
//   code the tab owns: f.Cases.add(code, [](AnalysisRun& run) { ... }).
//   reset<Tab>Tab(frmAnalysis&) holds the tab's rows of Reset.
// - The dispatcher (OK_Click) knows no tab: it checks for a current image,
//   makes the working copy, looks the code up in Cases, runs the case, reads
//   the bridge's last-error code and queues what the case left in its
//   AnalysisRun (result, spectrum, intermediate images) by the code's
//   queueing rule. A tab that lands fills its own files: neither the
//   dispatcher nor this file changes. The Features tab's operations go into
//   AnalysisFeatures.cpp (buildFeaturesTab registers codes 39 and 43,
//   loadFeaturesTab and resetFeaturesTab hold its load and Reset steps);
//   pattern classification is frmAnalysisPatternClassification's own file.
#pragma once

#include <QLabel>
#include <QMap>
#include <QPushButton>

#include "dialogs/analysis/AnalysisCases.h"
#include "dialogs/analysis/AnalysisEdges.h"
#include "dialogs/analysis/AnalysisFeatures.h"
#include "dialogs/analysis/AnalysisGeometry.h"
#include "dialogs/analysis/AnalysisSegmentation.h"
#include "dialogs/analysis/AnalysisTransforms.h"
#include "forms/TabbedDialog.h"

namespace forms {

class frmViewer;

class frmAnalysis : public TabbedDialog,
                    public AnalysisGeometryControls,
                    public AnalysisEdgeControls,
                    public AnalysisSegmentationControls,
                    public AnalysisTransformControls,
                    public AnalysisFeatureControls {
  Q_OBJECT
 public:
  explicit frmAnalysis(LoadKey);

  // "Geometry" (1), "Edge/Line Detection" (2), "Segmentation" (3),
  // "Transforms" (4), "Features" (5), "Pattern Classification" (6).
  QTabBar* AnalysisTabStrip;
  QWidget* Picture1 = nullptr;  // holds the five tab frames
  QPushButton *cmdAnalysisHelp = nullptr, *Cancel = nullptr, *cmdReset = nullptr,
              *Apply = nullptr, *OK = nullptr;
  // The label control array shared by the tabs.
  QMap<int, QLabel*> Label1;

  // The chosen operation's code; never 0 after the load.
  int16_t CurrentOperation = 0;
  // The value of Forward at the last Apply.
  bool ForwardSelected = false;
  // The name word of each operation code 0..54.
  QStringList OperationNames;
  // The largest power of two not above the current image's smaller side.
  int32_t MaxBlockSize = 0;
  // The case of each operation code.
  AnalysisCases Cases;

  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;
  void AnalysisTabStrip_Click(int tab);

  // Apply: stores the transform direction, then the dispatcher.
  void Apply_Click();
  // The dispatcher: runs the case of CurrentOperation on a working copy of
  // the current image and queues what it leaves.
  void OK_Click();
  void Cancel_Click();
  void cmdReset_Click();
  void cmdAnalysisHelp_Click();

  // Refills the Features image list from the queue and selects the current
  // image; the block size follows the current image.
  void UpdateImageList();
  // Repaints at once: the current viewer's row and column into the feature
  // and notch boxes.
  void Refresh();

  // The block-size rule for an image of `rows` x `cols`.
  static int32_t blockSizeFor(int32_t rows, int32_t cols);
  // The current image's viewer, or nullptr.
  frmViewer* currentViewer() const;
  // Connects an image list's click handling (its tooltip; ImList3 also
  // makes the chosen image current).
  void connectImageList(QComboBox* list);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildOperationNames();
  void ImageList_Click(QComboBox* list);
  void Form_Paint();
};

}  // namespace forms

forms::frmAnalysis& frmAnalysis();
