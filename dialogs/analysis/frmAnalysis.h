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
//   connects their handlers and adds one row per operation the tab owns to
//   the dialog's operation table (Operations): its code (AnalysisOp), result
//   word, tab, option, Reset values, and its call, analysisCall(f, fn) with
//   the tab's operation function fn(AnalysisRun&).
// - Apply (OK_Click) knows no tab: it runs the chosen row through the
//   table, which asks for a current image, makes the working copy, runs
//   the operation (analysisCall hands it what it left in its AnalysisRun:
//   result, spectrum, intermediate images), reads the bridge's last-error
//   code and queues the results as the row's answer says. Reset writes the
//   Reset values of the shown tab's rows; choosing an option chooses its
//   row in the table. The Features tab's rows (39, 43) are added by buildFeaturesTab, the
//   feature run's call is featureRunCall (FeatureRun.cpp); pattern
//   classification is frmAnalysisPatternClassification's own file.
#pragma once

#include <QLabel>
#include <QMap>
#include <QPushButton>

#include "common/SetAndNotify.h"
#include "dialogs/analysis/AnalysisRun.h"
#include "dialogs/analysis/AnalysisEdges.h"
#include "dialogs/analysis/AnalysisFeatures.h"
#include "dialogs/analysis/AnalysisGeometry.h"
#include "dialogs/analysis/AnalysisSegmentation.h"
#include "dialogs/analysis/AnalysisTransforms.h"
#include "forms/TabbedDialog.h"

namespace forms {

// The captions of the analysis tabs; the pattern classification dialog shows
// the same strip.
extern const QStringList kAnalysisTabs;
// Between the analysis and the pattern classification dialogs: `from` hides
// and `to` shows in its place with tab `index` (from 0) current.
void handOverTab(TabbedDialog& from, TabbedDialog& to, int index, common::Notify notify);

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

  // The value of Forward at the last Apply.
  bool ForwardSelected = false;
  // The name word of each operation code 0..54 (the rows' result words).
  QStringList OperationNames;
  // The largest power of two not above the current image's smaller side.
  int32_t MaxBlockSize = 0;
  // One row per operation, and the chosen one (never none after the load).
  OperationTable Operations;

  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;
  void AnalysisTabStrip_Click(int tab);

  // Apply: stores the transform direction, then the dispatcher.
  void Apply_Click();
  // Runs the chosen row when there is a current image.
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
  // Connects an image list's click handling (its tooltip; ImList3 also
  // makes the chosen image current).
  void connectImageList(QComboBox* list);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildOperationNames();
  void ImageList_Click(QComboBox* list);
  // MaxBlockSize and the block-size box from the current image (none: both
  // stay as they are).
  void FollowCurrentBlockSize();
  void Form_Paint();
};

}  // namespace forms

forms::frmAnalysis& frmAnalysis();
