/*
 * Runs one of three classifiers on a training file and a test feature file and writes an output
 * file. The constructor builds three option groups, each a bare radio circle with a clickable
 * label, and three file rows. It then adds one operation row per classifier, and each row's call
 * is classify. The three file lists hold the same entries in the same order, and FeatureFilePaths
 * holds the matching path at each index; appendEntry keeps them in step. classify checks the
 * inputs, fills a ClassifierCall, passes it to classifier and hands the status to finishRun, which
 * shows the output or the failure.
 */
#include "dialogs/analysis/frmAnalysisPatternClassification.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>

#include "bridge/QELT_OP.h"
#include "common/Files.h"
#include "common/HelpFile.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/FeatureFolder.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmFeatureResult.h"
#include "forms/OperationRunner.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/WaitCursor.h"

namespace forms {

using namespace analysis;

namespace {

const QString kFileFilter = QStringLiteral("Text Documents (*.txt) |*.txt|All Files (*.*)|*.*|");
const QString kOutputExists = QStringLiteral(
    "The output file already exists. Please give a new output file name by clicking 'Save as...' "
    "button.");
const QString kMinkowskiPositive =
    QStringLiteral("The r value in Minkowski Distance should be a positive integer.");
const QString kMinkowskiOne = QStringLiteral(
    "The r value '1' in Minkowski Distance means that you perform 'City Block or Absolute Value "
    "Metric'.");
const QString kMinkowskiTwo = QStringLiteral(
    "The r value '2' in Minkowski Distance means that you perform 'Euclidean Distance'.");
const QString kNamesMissing = QStringLiteral("Training, Test or Output Filename missing");

// The message of each failure status; the others have none.
QString statusMessage(int32_t status) {
  // Status 14, which classify sets for missing names, has no entry here, so only the names message
  // is shown.
  switch (status) {
    case 1: return QStringLiteral("The headers in the training and test files don't match");
    case 2: return QStringLiteral("K is greater than the number of entries in the training set or K<=0");
    case 3: return QStringLiteral("s_min is greater than or equal to s_max");
    case 4: return QStringLiteral("Data range is 0 and so the data can't be normalized");
    case 5: return QStringLiteral("Divisor is 0 in Tanimoto similarity measure ");
    case 7: return QStringLiteral("Can't open, read or create file");
    case 9: return QStringLiteral("Memory allocation error");
    case 10: return QStringLiteral("Every entry in training set should have a class name");
    case 12: return QStringLiteral("r in minkowski should be a positive integer");
    case 13: return QStringLiteral("There is more than one header in the training or test feature file");
    default: return QString();
  }
}

void message(QWidget* owner, const QString& text,
             platform::MsgIcon icon = platform::MsgIcon::None) {
  platform::msgBox(text, platform::MsgButtons::OK, icon, QString(), owner);
}

// The proposed name of a file button: the list's text less a ".txt" ending.
QString proposedName(const QString& text) {
  // Letter case counts: "set1.txt" proposes "set1", while "SET1.TXT" stays whole.
  return text.endsWith(QLatin1String(".txt")) ? text.chopped(4) : text;
}

// The whole text of a file; a file that cannot be read fails with its
// description.
QString readWholeText(const QString& path) {
  // A regular file only (a pipe or a device is refused before it is read).
  QString why;
  // Files up to 2^30 bytes are read. A refusal throws with its description; openInto and
  // Command3_Click show it in a message box, and takeFromList swallows it.
  const std::optional<QByteArray> bytes = common::readRegularFile(path, uint64_t(1) << 30, false, &why);
  if (!bytes) throw std::runtime_error(why.toStdString());
  // The bytes are decoded with the local 8-bit encoding.
  return QString::fromLocal8Bit(*bytes);
}

// Shows a text in the feature result window, beside the dialog, whose
// controls it must not cover.
void showFeatureResult(QWidget* dialog, const QString& text) {
  auto& result = ::frmFeatureResult();
  result.setText(text);
  result.ShowBeside(dialog);
}

// A bare circle: the option's text is its label beside it.
QRadioButton* circleAt(QWidget* parent, int left, int top) {
  auto* o = new QRadioButton(parent);
  place(o, left, top, 255, 255);
  return o;
}

}  // namespace

int32_t serverClassifier(ClassifierCall& c) {
  auto& server = MainImagingServer();
  // toStdString gives the server the paths encoded as UTF-8.
  const std::string test = c.testFile.toStdString(), training = c.trainingFile.toStdString(),
                    output = c.outputFile.toStdString();
  const int32_t status = [&] {
    switch (c.method) {
      case ClassifierCall::NearestNeighbor:
        return server.NearestNeighborClassify(test, training, output, c.normalization, c.measure,
                                              c.sMin, c.sMax, c.softmaxR, c.minkowskiR);
      case ClassifierCall::KNearestNeighbor:
        return server.KNearestNeighborClassify(test, training, output, c.normalization, c.measure,
                                               c.K, c.sMin, c.sMax, c.softmaxR, c.minkowskiR);
      case ClassifierCall::NearestCentroid:
        return server.NearestCentroidClassify(test, training, output, c.normalization, c.measure,
                                              c.sMin, c.sMax, c.softmaxR, c.minkowskiR);
    }
    // A method outside the three cases returns 0, which finishRun treats as success.
    return 0;
  }();
  // The server keeps the reason of its last refusal on this thread.
  if (status >= 1) c.failure = QString::fromStdString(ImagingOp().Get_Failure_Reason());
  return status;
}

frmAnalysisPatternClassification::frmAnalysisPatternClassification(LoadKey)
    : TabbedDialog("frmAnalysisPatternClassification", "Analysis", kAnalysisTabs),
      AnalysisTabStrip(tabStrip()) {
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(platform::formSize(8424, 7943));
  // This dialog always shows the sixth tab as current.
  AnalysisTabStrip->setCurrentIndex(5);

  // The page lies below the strip; its origin is the form's 0, 360.
  QWidget* p = page();
  const auto frameAt = [p](const QString& title, int top, int height) {
    auto* f = new QGroupBox(title, p);
    // Tops are given in form units and shifted up by 360 to page coordinates.
    place(f, 120, top - 360, 8175, height);
    return f;
  };
  const auto option = [this](QWidget* frame, QRadioButton*& o, QLabel*& label,
                             const QString& caption, int left, int top, int labelLeft,
                             int labelTop, int labelWidth) {
    o = circleAt(frame, left, top);
    // A screen reader names the bare circle by the text beside it.
    o->setAccessibleName(caption);
    label = labelAt(frame, caption, labelLeft, labelTop, labelWidth);
    // The label is filtered by this dialog and mapped to its circle, so eventFilter can select the
    // circle when the label is clicked.
    label->installEventFilter(this);
    labelOption_[label] = o;
  };

  Data_Normalization = frameAt("Data Normalization", 360, 1455);
  QWidget* n = Data_Normalization;
  option(n, Option15, Label2, "No Nomalization", 120, 360, 480, 360, 2775);
  option(n, Option4, Range_Normalize, "Range-Normalize", 120, 720, 480, 720, 2775);
  option(n, Option5, Unit_Vector_Normalization, "Unit Vector Normalization", 120, 960, 480, 1080,
         2775);
  option(n, Option6, Standard_Normal_Density_Normalization, "Standard Normal Density Normalization",
         3360, 360, 3720, 360, 4335);
  option(n, Option13, Label8, "Min-max Normalization", 3360, 720, 3720, 720, 1755);
  option(n, Option14, Label9, "Softmax Scaling", 3360, 1080, 3720, 1080, 2055);
  // The defaults are no normalisation, Euclidean distance and Nearest Neighbor, so all parameter
  // boxes start hidden.
  Option15->setChecked(true);
  Label10 = labelAt(n, "s_min = ", 5520, 720, 720);
  Text4 = paramBoxAt(n, "NearestNeighborClassify", "s_min", 6240, 720, 555);
  Label11 = labelAt(n, "s_max =", 6840, 720, 720);
  Text5 = paramBoxAt(n, "NearestNeighborClassify", "s_max", 7560, 720, 555);
  Label12 = labelAt(n, "r =", 5880, 1080, 360);
  Text6 = paramBoxAt(n, "NearestNeighborClassify", "softmax_r", 6240, 1080, 555);
  showControls({Label10, Text4, Label11, Text5, Label12, Text6}, false);

  Distance_and_Similarity_Measures = frameAt("Distance and Similarity Measures", 1920, 2295);
  QWidget* d = Distance_and_Similarity_Measures;
  Label3[0] = labelAt(d, "Distance Measures", 480, 360, 2415);
  Label3[1] = labelAt(d, "Similarity Measures", 5400, 360, 2415);
  option(d, Option7, ed, "Euclidean Distance", 120, 720, 480, 720, 2415);
  option(d, Option8, cb, "City Block or Absolute Value Metric", 120, 1080, 480, 1080, 3375);
  option(d, Option9, mvm, "Maximum Value Metric", 120, 1440, 480, 1440, 2415);
  option(d, Option10, md, "Minkowski Distance", 120, 1800, 480, 1800, 2415);
  option(d, Option11, vip, "Vector Inner Product", 4920, 840, 5400, 840, 2415);
  option(d, Option12, tm, "Tanimoto Metric", 4920, 1320, 5400, 1320, 2415);
  Option7->setChecked(true);
  Label4 = labelAt(d, "r =", 3000, 1800, 240);
  // The Minkowski r list and the K list stay hidden until their option is chosen.
  Combo1 = paramListAt(d, recordList("NearestNeighborClassify", "minkowski_r"), 3240, 1800, 735);
  Label4->setVisible(false);
  Combo1->setVisible(false);

  Classification_Algorithms = frameAt("Classification Algorithms", 4320, 1455);
  QWidget* c = Classification_Algorithms;
  option(c, Option1, Nearest_Neighbor, "Nearest Neighbor", 120, 360, 480, 360, 2295);
  option(c, Option2, K_Nearest_Neighbor, "K-Nearest Neighbor", 120, 720, 480, 720, 2295);
  option(c, Option3, Nearest_Centroid, "Nearest Centroid", 120, 1080, 480, 1080, 2295);
  Option1->setChecked(true);
  Label7 = labelAt(c, "K =", 2880, 720, 360);
  Combo2 = paramListAt(c, recordList("KNearestNeighborClassify", "K"), 3240, 720, 735);
  Label7->setVisible(false);
  Combo2->setVisible(false);

  Frame1 = frameAt(QString(), 5880, 1455);
  QWidget* f = Frame1;
  const auto fileRow = [f](QLabel*& label, QComboBox*& list, QPushButton*& button,
                           const QString& caption, const QString& buttonCaption, int top,
                           bool editable) {
    label = labelAt(f, caption, 120, top + 30, 1035);
    list = listAt(f, {}, QString(), 1200, top, 5655, editable);
    button = buttonAt(f, buttonCaption, 6960, top, 1095, 300);
  };
  fileRow(Label6[0], cmbTrainSet, Command1, "Training Set ", "Open ...", 240, false);
  fileRow(Label6[1], cmbTestSet, Command2, "Test Set", "Open ...", 630, false);
  // Only the output list is editable, so only there can a name be typed; its key-up handler turns
  // the text into a path.
  fileRow(Label6[2], cmbOutput, Command3, "Output File", "Save as ...", 1020, true);
  common::onListKeyUp(cmbOutput, [this] { cmbOutput_KeyUp(); });

  cmdAnalysisHelp = buttonAt(p, "Help", 240, 7080, 1200);
  Cancel = buttonAt(p, "Cancel", 4320, 7080, 1200);
  cmdReset = buttonAt(p, "Reset", 5640, 7080, 1200);
  Apply = buttonAt(p, "Apply", 6960, 7080, 1200);

  connect(cmdAnalysisHelp, &QPushButton::clicked, this, [this] { cmdAnalysisHelp_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
  connect(Apply, &QPushButton::clicked, this, [this] { Apply_Click(); });
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
  common::onListClick(cmbTrainSet, [this] { cmbTrainSet_Click(); });
  common::onListClick(cmbTestSet, [this] { cmbTestSet_Click(); });
  common::onListClick(cmbOutput, [this] { cmbOutput_Click(); });
  for (QRadioButton* o : {Option15, Option4, Option5, Option6, Option13, Option14, Option7,
                          Option8, Option9, Option10, Option11, Option12, Option1, Option2,
                          Option3})
    common::onOptionClick(o, [this, o] { showParametersOf(o); });

  const auto call = [this](OperationRun& run, const OperationRow& row) {
    // The row's code is the classifier method, so one call serves all three rows.
    classify(run, row.code.as<ClassifierCall::Method>());
  };
  // Only the first row lists Reset values; they return every option, list and box to its default.
  Operations.add({.code = ClassifierCall::NearestNeighbor, .caption = "Nearest Neighbor", .option = Option1,
                  .resets = {resetOption(Option15, common::Notify::Always), resetOption(Option7, common::Notify::Always),
                             resetOption(Option1, common::Notify::Always), resetIndex(cmbTrainSet, -1),
                             resetIndex(cmbTestSet, -1), resetListText(cmbOutput, QString()), resetBox(Text4),
                             resetBox(Text5), resetBox(Text6), resetList(Combo1), resetList(Combo2)},
                  .call = call, .answer = Answer::File});
  Operations.add({.code = ClassifierCall::KNearestNeighbor, .caption = "K-Nearest Neighbor", .option = Option2,
                  .call = call, .answer = Answer::File});
  Operations.add({.code = ClassifierCall::NearestCentroid, .caption = "Nearest Centroid", .option = Option3,
                  .call = call, .answer = Answer::File});
  // Nearest Neighbor is chosen from the start, matching Option1 checked above.
  Operations.choose(ClassifierCall::NearestNeighbor);
  Operations.onChosen();
}

// ------------------------------------------------------------------ load

void frmAnalysisPatternClassification::Form_Load() {
  move(platform::formPoint(39, 325));
  common::onTabClick(AnalysisTabStrip, [this](int index) { AnalysisTabStrip_Click(index + 1); });
  {
    // Blocking signals keeps the fill from running the lists' change handlers.
    const QSignalBlocker quiet1(Combo1), quiet2(Combo2);
    Combo1->addItems(numbers(3, 10));
    Combo2->addItems(numbers(2, 10));
  }
  // Each plain file of the feature folder becomes an entry of all three lists.
  for (const FeatureFileEntry& file : FeatureFolderFiles()) appendEntry(file.name, file.path);
}

void frmAnalysisPatternClassification::appendEntry(const QString& name, const QString& path) {
  for (QComboBox* list : {cmbTrainSet, cmbTestSet, cmbOutput}) {
    // Adding an entry leaves the selection and a typed text as they were
    // (Qt selects the first entry of an empty list).
    const QSignalBlocker quiet(list);
    const int before = list->currentIndex();
    const QString text = list->currentText();
    list->addItem(name);
    if (before < 0 && list->currentIndex() >= 0) {
      list->setCurrentIndex(-1);
      if (list->isEditable()) list->setEditText(text);
    }
  }
  // The path is appended along with the three list entries, so a list index is also an index into
  // FeatureFilePaths.
  FeatureFilePaths.append(path);
  // The count follows the training list, which gets every entry.
  FeatureFileCount = static_cast<int16_t>(cmbTrainSet->count());
}

// ------------------------------------------------------------------ tabs

void frmAnalysisPatternClassification::AnalysisTabStrip_Click(int tab) {
  // Tab 6 is this dialog itself and is ignored; tabs 1 to 5 open the analysis dialog at index tab
  // − 1.
  if (tab < 1 || tab > 5) return;
  handOverTab(*this, ::frmAnalysis(), tab - 1, common::Notify::Always);
}

// ------------------------------------------------------------- options

int32_t frmAnalysisPatternClassification::normalizationCode() const {
  // The code is the checked option's position in this list: Min-max (Option13) is 4 and Softmax
  // (Option14) is 5.
  return common::optionIndex({Option15, Option4, Option5, Option6, Option13, Option14}, 0);
}

int32_t frmAnalysisPatternClassification::measureCode() const {
  // Euclidean (Option7) is 0 and City Block (Option8) is 1; classify uses these two codes for the
  // Minkowski special cases.
  return common::optionIndex({Option7, Option8, Option9, Option10, Option11, Option12}, 0);
}

void frmAnalysisPatternClassification::showParametersOf(QRadioButton* o) {
  // Each branch changes only its own group's boxes, except Euclidean, which also hides the min-max
  // boxes.
  if (o == Option13) {
    showControls({Label10, Text4, Label11, Text5}, true);
    showControls({Label12, Text6}, false);
  } else if (o == Option14) {
    showControls({Label12, Text6}, true);
    showControls({Label10, Text4, Label11, Text5}, false);
  } else if (o == Option15 || o == Option4 || o == Option5 || o == Option6) {
    showControls({Label10, Text4, Label11, Text5, Label12, Text6}, false);
  } else if (o == Option10) {
    showControls({Label4, Combo1}, true);
  } else if (o == Option7) {
    showControls({Label4, Combo1, Label10, Text4, Label11, Text5}, false);
  } else if (o == Option8 || o == Option9 || o == Option11 || o == Option12) {
    showControls({Label4, Combo1}, false);
  } else if (o == Option2) {
    showControls({Label7, Combo2}, true);
  } else if (o == Option1 || o == Option3) {
    showControls({Label7, Combo2}, false);
  }
}

bool frmAnalysisPatternClassification::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const auto found = labelOption_.find(watched);
    // Only a left-button release on a mapped label is handled here; every other event goes to the
    // base filter.
    if (found != labelOption_.end() && mouse->button() == Qt::LeftButton) {
      QRadioButton* o = found->second;
      common::selectOption(o);
      // A normalisation's label shows that option's parameters itself, also
      // when the option was chosen already.
      if (o->parentWidget() == Data_Normalization) showParametersOf(o);
      // Returning true stops the label from handling the release itself.
      return true;
    }
  }
  return TabbedDialog::eventFilter(watched, event);
}

// --------------------------------------------------------------- files

int16_t frmAnalysisPatternClassification::AddFeatureFile(const QString& name, const QString& path) {
  // A missing file gives -1; a path already listed returns its index instead of adding a second
  // entry.
  if (!common::PathExists(path)) return -1;
  const int listed = FeatureFilePaths.indexOf(path);
  if (listed >= 0) return static_cast<int16_t>(listed);
  appendEntry(name, path);
  // appendEntry has already raised the count, so the new entry is at the last index.
  return static_cast<int16_t>(FeatureFileCount - 1);
}

void frmAnalysisPatternClassification::takeFromList(QComboBox* list, QString& field) {
  try {
    const int at = common::listIndex(list);
    // The index must have a path, since entries and paths are matched by position.
    if (at < 0 || at >= FeatureFilePaths.size()) return;
    const QString path = FeatureFilePaths.at(at);
    if (!common::PathExists(path)) return;
    showFeatureResult(this, readWholeText(path));
    // The field and tooltip change only after the file was read and shown. A failing read leaves
    // both as they were, and its exception is dropped.
    field = path;
    list->setToolTip(path);
  } catch (...) {
  }
}

void frmAnalysisPatternClassification::cmbTrainSet_Click() {
  takeFromList(cmbTrainSet, TrainingFilePath);
}
void frmAnalysisPatternClassification::cmbTestSet_Click() { takeFromList(cmbTestSet, TestFilePath); }
void frmAnalysisPatternClassification::cmbOutput_Click() { takeFromList(cmbOutput, OutputFilePath); }

void frmAnalysisPatternClassification::cmbOutput_KeyUp() {
  // Typed text becomes a path in the feature folder, with ".txt" added when missing: "out" gives
  // the folder plus "out.txt".
  OutputFilePath = TypedFeatureFilePath(cmbOutput->currentText());
}

QString frmAnalysisPatternClassification::chooseFile(QComboBox* list, bool save) {
  platform::FileDialogRequest request;
  // The folder as the dialogs are given it: without the closing slash.
  request.initialFolder = FeatureFolder().chopped(1);
  request.filter = kFileFilter;
  request.filterIndex = 1;
  request.fileName = proposedName(list->currentText());
  request.owner = this;
  const platform::FileDialogResult chosen =
      save ? platform::fileDialogs().save(request) : platform::fileDialogs().open(request);
  if (!chosen.accepted() || chosen.path.isEmpty()) return QString();
  // A saved name goes through withDefaultExtension with ".txt"; an opened name is used as chosen.
  return save ? platform::withDefaultExtension(chosen.path, QStringLiteral(".txt")) : chosen.path;
}

void frmAnalysisPatternClassification::openInto(QComboBox* list, QString& field) {
  try {
    const QString path = chooseFile(list, false);
    if (path.isEmpty()) return;
    // Only an existing file can become a training or test set.
    if (!common::PathExists(path)) return;
    // The field takes the path before the file is added to the lists, so it changes even when the
    // list selection does not follow.
    field = path;
    const int16_t index = AddFeatureFile(QFileInfo(path).fileName(), path);
    if (index < 0) return;
    common::setListIndex(list, index, common::Notify::Always);
  } catch (const std::exception& e) {
    message(this, QString::fromUtf8(e.what()));
  }
}

void frmAnalysisPatternClassification::Command1_Click() { openInto(cmbTrainSet, TrainingFilePath); }
void frmAnalysisPatternClassification::Command2_Click() { openInto(cmbTestSet, TestFilePath); }

void frmAnalysisPatternClassification::Command3_Click() {
  try {
    const QString path = chooseFile(cmbOutput, true);
    if (path.isEmpty()) return;
    OutputFilePath = path;
    // The output name is only set as the list's text, not added as an entry; finishRun adds it
    // after a successful run.
    common::setListText(cmbOutput, QFileInfo(path).fileName());
    cmbOutput->setToolTip(path);
    // An existing output file is shown here, and classify will refuse it.
    if (common::PathExists(path)) showFeatureResult(this, readWholeText(path));
  } catch (const std::exception& e) {
    message(this, QString::fromUtf8(e.what()));
  }
}

// -------------------------------------------------------------- Apply

void frmAnalysisPatternClassification::Apply_Click() {
  if (const OperationRow* row = Operations.chosenRow())
    Operations.run(this, FailureTexts{}, *row, Cursor::Unchanged);
}

void frmAnalysisPatternClassification::classify(OperationRun& run, ClassifierCall::Method method) {
  // The wait cursor is on from the start and is reset before every message, so no message box
  // appears under a busy cursor.
  std::optional<platform::WaitCursor> wait(std::in_place);
  const auto say = [&](const QString& text) {
    wait.reset();
    message(this, text);
  };
  // An existing output file is refused first, before any box is read.
  if (common::PathExists(OutputFilePath)) {
    wait.reset();
    run.refuse(kOutputExists, platform::MsgIcon::Exclamation);
  }
  const bool minMax = Option13->isChecked(), softmax = Option14->isChecked();
  // An empty box takes the given default; a filled box is read by singleOf.
  const auto value = [](QLineEdit* box, float empty) {
    return box->text().isEmpty() ? empty : singleOf(box);
  };
  // Parameters of a scaling that is not chosen are passed as -1. When their boxes are empty,
  // softmax r defaults to 1, s_min to 0 and s_max to 1.
  const float softmaxR = softmax ? value(Text6, 1) : -1;
  float sMin = -1, sMax = -1;
  if (minMax) {
    sMin = value(Text4, 0);
    sMax = value(Text5, 1);
  }
  // The Minkowski r list is read and tested whatever measure is chosen, so a non-positive r
  // refuses every run.
  const float minkowskiR = singleOf(Combo1, {.low = 0, .lowOpen = true});
  if (!(minkowskiR > 0)) {
    wait.reset();
    run.refuse(kMinkowskiPositive);
  }
  // K is read for every method but used only for K-Nearest Neighbor, rounded to a whole number.
  const float k = singleOf(Combo2);

  int32_t status = 0;
  QString failure;
  // s_min ≥ s_max gives status 3 without calling the classifier, so finishRun shows the same
  // message the server would.
  if (minMax && sMin >= sMax) {
    status = 3;
  } else if (cmbOutput->currentText().isEmpty() || cmbTestSet->currentText().isEmpty() ||
             cmbTrainSet->currentText().isEmpty()) {
    say(kNamesMissing);
    // Status 14 has no message text, so after the names message finishRun only removes an existing
    // output file.
    status = 14;
  } else {
    ClassifierCall call;
    call.normalization = normalizationCode();
    call.measure = measureCode();
    // An r of 1 or 2 replaces the Minkowski measure with City Block (code 1) or Euclidean (code
    // 0), after telling the user.
    if (Option10->isChecked() && minkowskiR == 1) {
      say(kMinkowskiOne);
      call.measure = 1;
    } else if (Option10->isChecked() && minkowskiR == 2) {
      say(kMinkowskiTwo);
      call.measure = 0;
    }
    // The classifier gets the stored path fields, not the list texts; the list texts only have to
    // be non-empty.
    call.testFile = TestFilePath;
    call.trainingFile = TrainingFilePath;
    call.outputFile = OutputFilePath;
    call.sMin = sMin;
    call.sMax = sMax;
    call.softmaxR = softmaxR;
    call.minkowskiR = minkowskiR;
    // A message may have cleared the wait cursor, so it is brought back for the classifier call.
    if (!wait) wait.emplace();
    call.method = method;
    if (method == ClassifierCall::KNearestNeighbor) {
      call.K = common::roundedInt32(k);
    }
    // classifier returns the status and leaves the reason in call.failure, as serverClassifier
    // does for statuses of 1 and above.
    status = classifier(call);
    failure = call.failure;
  }
  wait.reset();
  finishRun(status, failure);
}

void frmAnalysisPatternClassification::finishRun(int32_t status, const QString& failure) {
  // A status of 0 or less is success: an existing output is shown and added to the lists once.
  if (status < 1) {
    if (!common::PathExists(OutputFilePath)) return;
    showFeatureResult(this, readWholeText(OutputFilePath));
    if (!FeatureFilePaths.contains(OutputFilePath))
      appendEntry(QFileInfo(OutputFilePath).fileName(), OutputFilePath);
    cmbOutput->setToolTip(OutputFilePath);
    return;
  }
  QString text = statusMessage(status);
  // A file that failed is named, with its reason, on the line below.
  if (!text.isEmpty() && !failure.isEmpty() && (status == 7 || status == 9 || status == 13))
    text += QLatin1Char('\n') + common::reasonSentence(failure);
  if (!text.isEmpty()) message(this, text);
  // Any failure removes an existing output file, so a later run is not refused because the file
  // exists.
  if (common::PathExists(OutputFilePath)) QFile::remove(OutputFilePath);
}

// ------------------------------------------------------------ buttons

void frmAnalysisPatternClassification::Cancel_Click() { hide(); }

void frmAnalysisPatternClassification::cmdReset_Click() { Operations.resetPanel(0); }

void frmAnalysisPatternClassification::cmdAnalysisHelp_Click() {
  common::ShowHelp(this, QString::fromLatin1(common::kDialogHelpFile));
}

}  // namespace forms

// The global accessor returns the dialog from loadForm.
forms::frmAnalysisPatternClassification& frmAnalysisPatternClassification() {
  return forms::loadForm<forms::frmAnalysisPatternClassification>();
}
