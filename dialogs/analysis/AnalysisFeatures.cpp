/*
 * Builds the Features tab of the analysis dialog, reads feature files, appends records to them and
 * handles the tab's buttons. readFeatureFile splits a file into its header and its whole text.
 * readChosenFile and LoadFeatureFileHeader put those into FeatureFileHeader and the result window.
 * StoreFeatureRecord compares a new record's header with FeatureFileHeader to choose between
 * appending the data alone, writing header and data to a missing or empty file, or refusing.
 * AppendToFeatureFile rewrites the file with the record added, and adds a newly created file to
 * cmbFileName. FeatureFilePaths runs parallel to cmbFileName's items, so an item's index is also
 * the index of its path.
 */
#include "dialogs/analysis/AnalysisFeatures.h"

#include <optional>
#include <stdexcept>

#include <QEvent>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#include "bridge/QELT_OP.h"
#include "common/Files.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/FeatureFolder.h"
#include "dialogs/analysis/FeatureRun.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmFeatureResult.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/WaitCursor.h"

namespace forms {

using namespace analysis;

namespace {

// The largest feature file read (whole, to be shown or added to), and its
// longest line: some ten thousand records of a few hundred values, or
// twenty of the projections of the largest image (32768 counts), which the
// result window still shows at once. (Its time grows with the length of the
// longest lines: one line of 8 MB took it 4 s and 360 MB.)
constexpr uint64_t kMaxFeatureFileBytes = uint64_t(4) << 20;
// The limit counts UTF-16 units of the decoded line, not bytes: 256 << 10 is 262144 units,
// reported as 256 KB. The file limit above is 4 << 20 bytes, reported as 4 MB.
constexpr qsizetype kMaxFeatureLine = qsizetype(256) << 10;

// The reason read into plain words where the reader finds a file longer than
// kMaxFeatureFileBytes; anything else as it came. `subject` names the file
// ("the file", "it").
QString featureFileReason(const QString& why, const QString& subject) {
  // Only the too-large reason is rewritten. With subject "it" it reads "it is larger than 4 MB,
  // more than a feature file holds".
  if (why != QLatin1String(common::kFileTooLarge)) return why;
  return QStringLiteral("%1 is larger than %2 MB, more than a feature file holds")
      .arg(subject)
      .arg(kMaxFeatureFileBytes >> 20);
}

// Every line join in the read text and in appended records uses CR LF, whatever line ends the file
// had.
const QString kCRLF = QStringLiteral("\r\n");
const QString kSelectAll = QStringLiteral("Select All");
const QString kDeselectAll = QStringLiteral("Deselect All");

// The select-all rule: "Select All" checks every box and reads "Deselect
// All"; any other caption unchecks them and reads "Select All".
void toggleAll(QPushButton* button, std::initializer_list<QCheckBox*> boxes) {
  // Only the exact caption "Select All" selects. After one click the caption is "Deselect All", so
  // the next click unchecks everything.
  const bool select = button->text() == kSelectAll;
  button->setText(select ? kDeselectAll : kSelectAll);
  for (QCheckBox* box : boxes) common::setChecked(box, select);
}

// Calls `line` with each line of a text as a line-by-line reader yields
// them: CR LF, CR and LF each end a line, and a line end at the very end
// opens no further line.
template <class OnLine>
void forEachLine(QStringView text, OnLine line) {
  // Trace: "a\r\nb\n" yields "a" and "b", and "a\n\nb" yields "a", "" and "b". Empty text yields
  // no lines at all.
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch != QLatin1Char('\r') && ch != QLatin1Char('\n')) continue;
    line(text.mid(start, i - start));
    // The LF of a CR LF pair is skipped so the pair ends one line instead of also producing an
    // empty one.
    if (ch == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) line(text.mid(start));
}

void showReason(QWidget* owner, const std::exception& e) {
  platform::msgBox(QString::fromUtf8(e.what()), platform::MsgButtons::OK, platform::MsgIcon::None,
                   QString(), owner);
}

}  // namespace

// ------------------------------------------------------------ file reading

FeatureFileText readFeatureFile(const QString& path) {
  FeatureFileText out;
  // An empty path or a missing file returns before exists or hasLines is set, and callers treat
  // that as a new file.
  if (path.isEmpty() || !QFileInfo::exists(path)) return out;
  out.exists = true;
  // A regular file only: a folder, a named pipe or a device is refused
  // before anything is read, and so is a file larger than a feature file
  // can be.
  QString why;
  const std::optional<QByteArray> bytes = common::readRegularFile(path, kMaxFeatureFileBytes, false, &why);
  // Every refusal throws. cmbFileName_Click and cmdSaveAs_Click catch it and show the message;
  // LoadFeatureFileHeader lets it reach its caller.
  const auto refuse = [](const QString& reason) {
    throw std::runtime_error(
        (QStringLiteral("Path/File access error") + QLatin1Char('\n') + common::reasonSentence(reason)).toStdString());
  };
  if (!bytes) refuse(featureFileReason(why, QStringLiteral("the file")));
  // One pass over the text, which is held once more as the window's.
  const QString text = QString::fromUtf8(*bytes);
  // The capacity is only a hint: whole can grow past text's length where LF-only lines become CR
  // LF.
  out.whole.reserve(text.size());
  bool endMet = false, endMarkBefore = false;
  qsizetype number = 0;
  forEachLine(text, [&](QStringView line) {
    ++number;
    // Throwing from inside the lambda leaves forEachLine and discards the partly built result.
    // Lines are counted from 1.
    if (line.size() > kMaxFeatureLine)
      refuse(QStringLiteral("line %1 is longer than %2 KB, longer than a feature record can be")
                 .arg(number)
                 .arg(kMaxFeatureLine >> 10));
    if (!out.hasLines) {
      out.hasLines = true;
      out.header = line.toString();
      out.whole = out.header;
    } else {
      // The header takes every line up to and including the first line that starts with "*** ".
      // Example: "A", "*** x", "1 2" gives header "A", "*** x", while whole holds all three lines.
      // If the first line itself starts with "*** ", the header is that line alone.
      endMet = endMet || endMarkBefore;
      out.whole += kCRLF;
      out.whole += line;
      if (!endMet) (out.header += kCRLF) += line;
    }
    endMarkBefore = line.startsWith(QStringLiteral("*** "));
  });
  // The header ends with an empty line, and StoreFeatureRecord compares a new record's header
  // against exactly this form.
  if (out.hasLines) out.header += kCRLF + kCRLF;
  return out;
}

// --------------------------------------------------------------- the panel

void buildFeaturesTab(frmAnalysis& f) {
  QWidget* t = f.Features;
  f.Label1[57] = labelAt(t, "Original Image", 120, 270, 1400);
  f.ImList3 = listAt(t, {}, {}, 1560, 240, 6495);
  f.Feature_Org_File = boxAt(t, {}, 1560, 240, 4095);
  f.Feature_Org_File->setEnabled(false);
  f.Feature_Org_File->setVisible(false);
  f.Label1[58] = labelAt(t, "Segmented Image", 120, 630, 1400);
  f.ImList2 = listAt(t, {}, {}, 1560, 600, 6495);

  labelAt(t, "Feature File Name", 120, 1010, 1400);
  f.cmbFileName = listAt(t, {}, {}, 1560, 975, 2895);
  f.cmdSaveAs = buttonAt(t, "Save as ...", 4680, 960, 975, 315);
  f.cmdSaveAs->setToolTip("Choose feature file name");
  labelAt(t, "Class(optional)", 5880, 1050, 1080);
  f.feature_class = boxAt(t, {}, 6960, 980, 1095);
  f.feature_class->setFixedHeight(platform::formY(315));

  labelAt(t, "The coordinate of the object, Col", 120, 1490, 2350);
  f.FeatureCol = boxAt(t, "1", 2520, 1440, 735);
  labelAt(t, "Row", 3360, 1490, 480);
  f.FeatureRow = boxAt(t, "1", 3840, 1440, 615);
  f.Command1 = buttonAt(t, "View Feature File", 4680, 1440, 1575, 315);
  f.Command2 = buttonAt(t, "View Labeled Image", 6480, 1440, 1575, 315);

  f.Frame22 = new QGroupBox("BINARY OBJECT FEATURES", t);
  place(f.Frame22, 120, 1920, 7935, 1455);
  QWidget* b = f.Frame22;
  f.BArea = checkAt(b, "Area", 240, 240, 1335);
  f.Bcentorid = checkAt(b, "Centroid", 1680, 240, 1335);
  f.BOrientation = checkAt(b, "Orientation", 3120, 240, 1335);
  f.SPerimeter = checkAt(b, "Perimeter", 4560, 240, 1335);
  f.SEulernumber = checkAt(b, "Euler number", 240, 600, 1335);
  f.sProjections = checkAt(b, "Projections", 1680, 600, 1335);
  f.SThinness = checkAt(b, "Thinness", 3120, 600, 1335);
  f.SAspectratio = checkAt(b, "Aspect ratio", 4560, 600, 1335);
  // toggleAll decides by this caption, so each select-all button must start out reading "Select
  // All".
  f.BselectAll = buttonAt(b, kSelectAll, 6480, 840, 1215);
  labelAt(b, "For projections, enter the normalizing width:", 240, 990, 3120);
  f.feature_project_width = paramBoxAt(b, "Projection", "width", 3360, 960, 735);
  labelAt(b, "height:", 4320, 990, 570);
  f.feature_project_height = paramBoxAt(b, "Projection", "height", 4920, 960, 615);

  f.Frame23 = new QGroupBox("RST-INVARIANT MOMENT-BASED FEATURES", t);
  place(f.Frame23, 120, 3480, 7935, 735);
  const int rstLeft[7] = {120, 960, 1800, 2520, 3360, 4440, 5400};
  for (int k = 0; k < 7; ++k)
    f.rst[k] = checkAt(f.Frame23, QString("rst%1").arg(k + 1), rstLeft[k], 300, 720);  // ends before the next
  f.RSTSelectAll = buttonAt(f.Frame23, kSelectAll, 6480, 240, 1215);

  f.Frame24 = new QGroupBox("HISTOGRAM FEATURES", t);
  place(f.Frame24, 120, 4320, 7935, 735);
  QWidget* h = f.Frame24;
  f.hist_mean = checkAt(h, "Mean", 120, 300, 1000);
  f.hist_stddev = checkAt(h, "Std Dev", 1200, 300, 1200);
  f.hist_skew = checkAt(h, "Skew", 2520, 300, 1200);
  f.hist_energy = checkAt(h, "Energy", 3840, 300, 1300);
  f.hist_entropy = checkAt(h, "Entropy", 5280, 300, 1100);
  f.HistSelectAll = buttonAt(h, kSelectAll, 6480, 240, 1215);

  f.Frame25 = new QGroupBox("TEXTURE FEATURES", t);
  place(f.Frame25, 120, 5160, 7935, 975);
  QWidget* x = f.Frame25;
  f.text_energy = checkAt(x, "Energy", 120, 240, 1140);
  f.text_inertia = checkAt(x, "Inertia", 1320, 240, 1260);
  f.text_correlation = checkAt(x, "Correlation", 2640, 240, 1260);
  f.text_inverse = checkAt(x, "Inverse Diff", 3960, 240, 1380);
  f.text_entropy = checkAt(x, "Entropy", 5400, 240, 1020);
  labelAt(x, "Texture distance (pixels)", 120, 650, 1900);
  f.text_distance = paramListAt(x, recordList("TextureFeature", "distance", numbers(1, 6)), 2040, 600, 1215);
  f.TextureSelectAll = buttonAt(x, kSelectAll, 6480, 360, 1215);

  f.Frame26 = new QGroupBox("SPECTRAL FEATURES", t);
  place(f.Frame26, 120, 6240, 7935, 735);
  QWidget* s = f.Frame26;
  f.Spectral_feature = checkAt(s, "Get Spectral  Features", 120, 240, 2100);
  labelAt(s, "Number of rings", 2280, 270, 1180);
  f.spect_band = paramBoxAt(s, "Spectral_feature", "no_of_bands", 3480, 240, 495);
  f.spect_band->setAccessibleName("Number of rings");
  labelAt(s, "Number of Sectors", 4080, 270, 1420);
  f.spect_sector = paramBoxAt(s, "Spectral_feature", "no_of_sectors", 5520, 240, 495);
  f.spect_sector->setAccessibleName("Number of Sectors");
  // selectspctralfeatures_Click matches the caption "Select" exactly.
  f.selectspctralfeatures = buttonAt(s, "Select", 6480, 240, 1215);

  f.connectImageList(f.ImList3);
  f.connectImageList(f.ImList2);
  // A click adopts a listed file and reads it; a key-up only takes the typed text as the path and
  // reads nothing.
  common::onListClick(f.cmbFileName, [&f] { f.cmbFileName_Click(); });
  common::onListKeyUp(f.cmbFileName, [&f] { f.cmbFileName_KeyUp(); });
  // The handler is moved into a lambda whose context object is the button, so Qt drops the
  // connection once the button is destroyed.
  const auto onClick = [](QPushButton* button, std::function<void()> handler) {
    QObject::connect(button, &QPushButton::clicked, button, [h = std::move(handler)] { h(); });
  };
  onClick(f.cmdSaveAs, [&f] { f.cmdSaveAs_Click(); });
  onClick(f.Command1, [&f] { f.Command1_Click(); });
  onClick(f.Command2, [&f] { f.Command2_Click(); });
  onClick(f.BselectAll, [&f] { f.BselectAll_Click(); });
  onClick(f.RSTSelectAll, [&f] { f.RSTSelectAll_Click(); });
  onClick(f.HistSelectAll, [&f] { f.HistSelectAll_Click(); });
  onClick(f.TextureSelectAll, [&f] { f.TextureSelectAll_Click(); });
  onClick(f.selectspctralfeatures, [&f] { f.selectspctralfeatures_Click(); });
  common::onToggle(f.Spectral_feature, [&f] { f.Spectral_feature_Click(); });

  // View Labeled Image: the label of a copy of the segmented image.
  f.Operations.add({.code = AnalysisOp::Label, .result = "label", .panel = 5,
                    .call = analysisCall(f, [](AnalysisRun& run) {
                      // The Label result comes from a duplicate of the image picked in ImList2,
                      // not from that image itself.
                      const int32_t copy = run.keep(ImagingOp().Duplicate_Image(pickedImage(run.run, run.form.ImList2)));
                      run.setResult(ImagingOp().Label(copy));
                    })});
  // The feature run; Reset writes the tab's values.
  const auto selectAll = [](QPushButton* button, std::function<void()> click) {
    // Setting "Deselect All" before the click makes toggleAll read the caption as not "Select
    // All". Each reset therefore unchecks all of a group's boxes and leaves the caption "Select
    // All".
    return resetStep([button, click] {
      button->setText(kDeselectAll);
      click();
    });
  };
  // After a reset, no file is named, the class is empty, Col and Row are "1", every feature box
  // and the spectral box are off, and the parameter boxes return to their recorded values.
  f.Operations.add({.code = AnalysisOp::Features, .result = "feature", .panel = 5,
                    .resets = {resetListText(f.cmbFileName, QString()), resetText(f.feature_class, QString()),
                               resetText(f.FeatureCol, "1"), resetText(f.FeatureRow, "1"),
                               selectAll(f.BselectAll, [&f] { f.BselectAll_Click(); }),
                               resetBox(f.feature_project_width), resetBox(f.feature_project_height),
                               selectAll(f.RSTSelectAll, [&f] { f.RSTSelectAll_Click(); }),
                               selectAll(f.HistSelectAll, [&f] { f.HistSelectAll_Click(); }),
                               selectAll(f.TextureSelectAll, [&f] { f.TextureSelectAll_Click(); }),
                               resetEntry(f.text_distance), resetChecked(f.Spectral_feature, false),
                               resetBox(f.spect_band), resetBox(f.spect_sector)},
                    .call = featureRunCall(f), .opens = common::Notify::IfChanged});
}

void loadFeaturesTab(frmAnalysis& f) {
  // The combo box's signals are blocked while it is filled, so adding items and clearing the
  // choice fire none of the handlers. Names and paths are appended in step so their indices match.
  const QSignalBlocker quiet(f.cmbFileName);
  for (const FeatureFileEntry& e : FeatureFolderFiles()) {
    f.cmbFileName->addItem(e.name);
    f.FeatureFilePaths << e.path;
  }
  f.cmbFileName->setCurrentIndex(-1);
  f.cmbFileName->setEditText(QString());
}

// ---------------------------------------------------------------- handlers

frmAnalysis& AnalysisFeatureControls::self() { return static_cast<frmAnalysis&>(*this); }

void AnalysisFeatureControls::BselectAll_Click() {
  toggleAll(BselectAll, {BArea, Bcentorid, BOrientation, SPerimeter, SEulernumber, sProjections,
                         SThinness, SAspectratio});
}

void AnalysisFeatureControls::RSTSelectAll_Click() {
  toggleAll(RSTSelectAll, {rst[0], rst[1], rst[2], rst[3], rst[4], rst[5], rst[6]});
}

void AnalysisFeatureControls::HistSelectAll_Click() {
  toggleAll(HistSelectAll, {hist_mean, hist_stddev, hist_skew, hist_energy, hist_entropy});
}

void AnalysisFeatureControls::TextureSelectAll_Click() {
  toggleAll(TextureSelectAll, {text_energy, text_inertia, text_correlation, text_inverse, text_entropy});
}

// The spectral section has a single box, so this toggles it with the captions "Select" and
// "Deselect" in place of toggleAll's rule.
void AnalysisFeatureControls::selectspctralfeatures_Click() {
  if (selectspctralfeatures->text() == QStringLiteral("Select")) {
    selectspctralfeatures->setText(QStringLiteral("Deselect"));
    common::setChecked(Spectral_feature, true);
  } else {
    selectspctralfeatures->setText(QStringLiteral("Select"));
    common::setChecked(Spectral_feature, false);
  }
}

// Keeps the caption in step when the box is toggled directly rather than through the button.
void AnalysisFeatureControls::Spectral_feature_Click() {
  selectspctralfeatures->setText(Spectral_feature->isChecked() ? QStringLiteral("Deselect")
                                                               : QStringLiteral("Select"));
}

// The read comes first, so when it throws, neither FeatureFileHeader nor the window has been
// changed.
void AnalysisFeatureControls::readChosenFile() {
  const FeatureFileText read = readFeatureFile(FeatureFilePath);
  auto& window = ::frmFeatureResult();
  if (read.hasLines) {
    FeatureFileHeader = read.header;
    window.setText(read.whole);
    window.BringToTop();
  } else {
    // A new file (missing, or there but empty): no header, nothing shown.
    FeatureFileHeader.clear();
    window.hide();
    window.setText(QString());
  }
}

void AnalysisFeatureControls::cmbFileName_Click() {
  // An index of -1 (nothing chosen) and an item with no matching path are both ignored.
  const int at = common::listIndex(cmbFileName);
  if (at < 0 || at >= FeatureFilePaths.size()) return;
  FeatureFilePath = FeatureFilePaths[at];
  cmbFileName->setToolTip(FeatureFilePath);
  try {
    readChosenFile();
  } catch (const std::exception& e) {
    showReason(&self(), e);
  }
}

void AnalysisFeatureControls::cmbFileName_KeyUp() {
  // The typed text is turned into a path without reading the file; FeatureFileNameTyped records
  // that the name was typed.
  FeatureFilePath = TypedFeatureFilePath(cmbFileName->currentText());
  cmbFileName->setToolTip(FeatureFilePath);
  FeatureFileNameTyped = true;
}

void AnalysisFeatureControls::cmdSaveAs_Click() {
  platform::FileDialogRequest request;
  request.title = QStringLiteral("Choose feature file name");
  request.initialFolder = FeatureFolder();
  // The filter is a run of description|pattern pairs.
  request.filter = QStringLiteral("All Files (*.*)|*.*|") + QStringLiteral("Text Documents (*.txt)|*.txt|");
  request.filterIndex = 2;
  const QString typed = cmbFileName->currentText();
  // The ".txt" ending is dropped before the name is proposed, so "shapes.txt" becomes "shapes".
  // The test is case-sensitive, so "A.TXT" is kept as it is.
  request.fileName = typed.endsWith(QStringLiteral(".txt")) ? typed.chopped(4) : typed;
  request.owner = &self();
  const platform::FileDialogResult chosen = platform::fileDialogs().save(request);
  if (!chosen.accepted()) return;
  FeatureFilePath = chosen.path;
  // The list text and tooltip change only after the chosen file has been read without error.
  try {
    readChosenFile();
  } catch (const std::exception& e) {
    showReason(&self(), e);
    return;
  }
  common::setListText(cmbFileName, QFileInfo(FeatureFilePath).fileName());
  cmbFileName->setToolTip(FeatureFilePath);
}

void AnalysisFeatureControls::Command1_Click() { ::frmFeatureResult().BringToTop(); }

void AnalysisFeatureControls::Command2_Click() {
  frmAnalysis& f = self();
  // Label is chosen and run through OK_Click, and Features is chosen again so the tab's next OK
  // runs the feature run.
  f.Operations.choose(AnalysisOp::Label);
  f.OK_Click();
  f.Operations.choose(AnalysisOp::Features);
}

// Unlike readChosenFile, this neither shows nor hides the window and catches nothing.
void AnalysisFeatureControls::LoadFeatureFileHeader() {
  const FeatureFileText read = readFeatureFile(FeatureFilePath);
  auto& window = ::frmFeatureResult();
  FeatureFileHeader = read.hasLines ? read.header : QString();
  window.setText(read.hasLines ? read.whole : QString());
  cmbFileName->setToolTip(FeatureFilePath);
}

bool AnalysisFeatureControls::AppendToFeatureFile(const QString& text) {
  const QString path = FeatureFilePath;
  const QFileInfo info(path);
  // An empty path never counts as new, so it adds nothing to the list.
  const bool isNew = !path.isEmpty() && !info.exists();
  bool written = false;
  QString why;
  {
    platform::WaitCursor wait;
    // The old text and the new one replace the file the one safe way, so a
    // failed write (a full disk, say) leaves the file as it was; what is not
    // a regular file is neither read nor replaced.
    if (info.isDir()) why = QStringLiteral("it is a folder, not a file");
    if (!path.isEmpty() && !info.isDir()) {
      // A new file starts from empty old bytes, so it receives just the text and CR LF. An
      // existing file is read under the same 4 MB cap, so one grown past it can no longer be
      // appended to.
      std::optional<QByteArray> old = QByteArray();
      if (!isNew) old = common::readRegularFile(path, kMaxFeatureFileBytes, false, &why);
      if (!old) why = featureFileReason(why, QStringLiteral("it"));
      // When the read failed, old is empty and the write is skipped; why then holds the read's
      // reason.
      written = old && common::writeFileReplacing(path, *old + (text + kCRLF).toUtf8(), &why);
    }
  }
  if (!written) {
    // Where the name is at fault, the user is asked for another one; a
    // file that could not be written there (a full disk) says so. The
    // reason stands below either.
    const bool nameAtFault = path.isEmpty() || info.isDir() || !info.absoluteDir().exists() ||
                             (info.exists() && !info.isFile());
    QString message = nameAtFault ? QStringLiteral("Please enter feature file name using 'Save as' button.")
                                  : QStringLiteral("The feature file %1 could not be written.").arg(path);
    if (!why.isEmpty()) message += QLatin1Char('\n') + common::reasonSentence(why);
    platform::msgBox(message, platform::MsgButtons::OK, platform::MsgIcon::Exclamation, QString(), &self());
    return false;
  }
  // Only a file created by this call joins the list.
  if (isNew) {
    // The new file joins the list; the list's selection and text stay.
    const QSignalBlocker quiet(cmbFileName);
    const int at = cmbFileName->currentIndex();
    const QString shown = cmbFileName->currentText();
    cmbFileName->addItem(info.fileName());
    // Restoring the index and edit text undoes any change that adding the item made to what the
    // list shows.
    cmbFileName->setCurrentIndex(at);
    cmbFileName->setEditText(shown);
    while (FeatureFilePaths.size() < cmbFileName->count()) FeatureFilePaths << QString();
    FeatureFilePaths.last() = path;
  }
  return true;
}

void AnalysisFeatureControls::StoreFeatureRecord(const QString& header, const QString& data,
                                                 StoreForm form) {
  auto& window = ::frmFeatureResult();
  const QFileInfo info(FeatureFilePath);
  // This decision looks at the file on disk; the window's text only takes part in the second
  // branch.
  const bool fileHasText = info.exists() && info.size() > 0;
  const QString shown = window.text();
  // A file that already holds text and has the same header gets the data alone, in the window and
  // in the file.
  if (fileHasText && FeatureFileHeader == header) {
    window.setText(shown + kCRLF + data);
    AppendToFeatureFile(data);
  } else if (!fileHasText &&
             (shown.isEmpty() || shown == QStringLiteral("Text1") || FeatureFileHeader == header)) {
    // Only a missing or empty file receives a header.
    window.setText(form == StoreForm::Plain ? header + data : header + kCRLF + data);
    // The window puts CR LF between header and data unless form is Plain, but the file always gets
    // header and data joined directly. FeatureFileHeader changes only when the write succeeds.
    if (AppendToFeatureFile(header + data)) FeatureFileHeader = header;
  } else {
    platform::msgBox(QStringLiteral("The features selection has been changed. Please choose another "
                                    "feature file name."),
                     platform::MsgButtons::OK, platform::MsgIcon::Exclamation, QString(), &self());
  }
}

}  // namespace forms
