// The pattern classification dialog: its layout and load, the visibility of
// the parameter boxes, the file lists and buttons, Reset, and Apply in its
// order with every message, against a recording classifier and against the
// server's own classifiers on areas measured in coins.pgm.
#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <opencv2/imgproc.hpp>

#include <QAccessible>

#include "bridge/QELT_OP.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/analysis/frmFeatureResult.h"
#include "platform/Twips.h"
#include "server/Image.h"
#include "server/Registry.h"
#include "tests/dialogs/AnalysisHarness.h"

namespace {

using namespace qelt::test;
using forms::ClassifierCall;
using platform::MsgIcon;

// Apply shows this text, with an exclamation icon, when the output file already exists; tests
// compare message-box texts with it exactly, so it must match the dialog's wording character for
// character.
const QString kExists = QStringLiteral(
    "The output file already exists. Please give a new output file name by clicking 'Save as...' "
    "button.");
// Shown for a Minkowski r of 0 or below, whichever measure is chosen (see the r cases below), and
// no classifier call follows.
const QString kPositive =
    QStringLiteral("The r value in Minkowski Distance should be a positive integer.");
// One message covers all three blanks: no training set chosen, no test set chosen, or an empty
// output name.
const QString kMissing = QStringLiteral("Training, Test or Output Filename missing");

// A small feature file of one area value per record.
QByteArray featureText(const QList<std::pair<QString, QString>>& records) {
  QByteArray t =
      "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
      "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n4. Area   \r\n"
      "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n";
  // Each record gets the next row number from 1 and column 1. For example, {{"5","a"},{"9","b"}}
  // gives "img 1 1 5 a" and "img 2 1 9 b", each followed by a blank line.
  int row = 1;
  // The value goes in as raw Latin-1 text, so one value may hold several numbers ("5 6" below
  // gives a record of two features).
  for (const auto& [value, cls] : records) {
    t += "img " + QByteArray::number(row++) + " 1 " + value.toLatin1() + " " + cls.toLatin1() +
         "\r\n\r\n";
  }
  return t;
}

// Each test runs against a temporary home set as QeltbenchHOME, so the dialog's feature folder is
// that home's bin/feature/ and no test sees another's files.
class PatternClassification : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(home_.isValid());
    // Kept apart from the value so that TearDown can tell an unset variable from an empty one and
    // restore exactly what was there.
    hadHome_ = qEnvironmentVariableIsSet("QeltbenchHOME");
    oldHome_ = qgetenv("QeltbenchHOME");
    qputenv("QeltbenchHOME", home_.path().toUtf8());
    // The feature folder exists before any dialog loads, because loading fills the lists from it;
    // one test removes it again to see empty lists.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Cleared so that messages() returns only what this test's own clicks raised.
    fakes().messageBox->shown.clear();
  }
  void TearDown() override {
    // Both forms are unloaded so the next test loads them afresh, reading its own feature folder
    // rather than lists left from this one; this happens before the variable is restored.
    if (auto* f = forms::loadedForm<forms::frmAnalysisPatternClassification>()) f->Unload();
    if (auto* r = forms::loadedForm<forms::frmFeatureResult>()) r->Unload();
    if (hadHome_) qputenv("QeltbenchHOME", oldHome_);
    else qunsetenv("QeltbenchHOME");
    MainWindowTest::TearDown();
  }

  // Ends with a slash, so file names are simply appended; the Open dialog's initial folder is
  // compared without it further down.
  QString folder() const { return home_.path() + "/bin/feature/"; }
  // Creates missing parent folders and truncates any old file. It returns the path so callers can
  // keep it, and uses EXPECT because a static helper that answers a value cannot ASSERT.
  static QString write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }

  // The dialog with the recording classifier: each call writes its output
  // file as the server would, then answers the next scripted status (0 when
  // none is left).
  forms::frmAnalysisPatternClassification& dialog() {
    ::frmMain();
    // The main window is loaded first. Each call replaces the classifier, so a test that installs
    // its own must do so after dialog() or ready(), never before.
    auto& d = ::frmAnalysisPatternClassification();
    // Records a copy of the call and writes the output file as a successful server run would.
    // Tests then see the result shown and listed, or the file removed on failure.
    d.classifier = [this](const ClassifierCall& c) {
      calls_.push_back(c);
      write(c.outputFile, "classified\r\n");
      // An empty script answers 0, which the dialog treats as a success (any status below 1 is).
      if (statuses_.empty()) return 0;
      const int32_t s = statuses_.front();
      statuses_.pop_front();
      return s;
    };
    return d;
  }

  // A dialog ready to run: "test.txt" chosen as test set, "train.txt" as
  // training set, and "out" typed as the output name; the list `unchosen`
  // (if any) is left as the dialog opened it, with nothing chosen.
  forms::frmAnalysisPatternClassification& ready(QComboBox* forms::frmAnalysisPatternClassification::*unchosen =
                                                     nullptr) {
    // The test set holds one record of class a, the training set two records of classes a and b,
    // both in the feature folder the dialog lists.
    write(folder() + "test.txt", featureText({{"5", "a"}}));
    write(folder() + "train.txt", featureText({{"5", "a"}, {"9", "b"}}));
    auto& d = dialog();
    // Opened before the entries are chosen, because they are chosen with the mouse on the dialog
    // on screen.
    onScreen(d);
    using F = forms::frmAnalysisPatternClassification;
    // The index comes from FeatureFilePaths because the lists and the paths share one order (the
    // load test checks this). A pointer-to-member `unchosen` skips that list, leaving it with no
    // selection.
    for (auto [list, file] : {std::pair{&F::cmbTestSet, "test.txt"}, {&F::cmbTrainSet, "train.txt"}})
      if (list != unchosen) EXPECT_TRUE(chooseListEntry(d.*list, d.FeatureFilePaths.indexOf(folder() + file))) << file;
    // Typing "out" sets OutputFilePath to the feature folder's out.txt, since ".txt" is appended.
    typeOutput(d, "out");
    // Choosing an entry shows that file's text in the result window, so the window is cleared;
    // shown() then reflects only what Apply does.
    clearShown();
    return d;
  }
  static void typeOutput(forms::frmAnalysisPatternClassification& d, const QString& text) {
    // Even an empty text is typed this way, through the focused output field, as the user would
    // clear it.
    onScreen(d);  // the user types into the dialog on the screen
    ASSERT_TRUE(focusOn(d.cmbOutput));
    typeKeys(text);
  }
  // The dialog on the main window's workspace, where the user works with
  // it: opened with its item of the "Analysis" menu when it is not up.
  static void onScreen(forms::frmAnalysisPatternClassification& d) {
    // The menu bar can be chosen from only on a shown main window.
    forms::frmMain& m = shownMain();
    // The menu item is chosen only when the dialog is hidden, so a call on a dialog already up
    // leaves its state alone.
    if (!d.isVisible()) EXPECT_TRUE(chooseFromMenuBar(m, m.control("mnuAnalysisPatternClassification")));
    EXPECT_TRUE(d.isVisible());
    processEvents();
  }
  // Answers and clears the recorded texts, so each check sees only the messages since the last
  // call; calling it and ignoring the answer discards the earlier ones.
  static QStringList messages() {
    QStringList t = fakes().messageBox->texts();
    fakes().messageBox->shown.clear();
    return t;
  }
  // The text of the feature result window when it is shown, else a null text.
  static QString shown() {
    // A null text means no result window is loaded, or it is hidden. clearShown sets an empty text
    // and hides the window, so "nothing shown since" is told apart from any shown text.
    auto* w = forms::loadedForm<forms::frmFeatureResult>();
    return w && !w->isHidden() ? w->text() : QString();
  }
  static void clearShown() {
    if (auto* w = forms::loadedForm<forms::frmFeatureResult>()) {
      w->setText(QString());
      w->hide();
    }
  }
  static QStringList entries(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
  }

  // Removed with its contents when the fixture is destroyed.
  QTemporaryDir home_;
  bool hadHome_ = false;
  QByteArray oldHome_;
  // Every call the recording classifier received, in order; tests clear it before each Apply they
  // count.
  std::vector<ClassifierCall> calls_;
  // Scripted statuses answered front first, one per classifier call.
  std::deque<int32_t> statuses_;
};

// ---------------------------------------------------------------- load

TEST_F(PatternClassification, LoadFillsTheListsFromTheFeatureFolderAndSelectsNothing) {
  // Written in reverse name order, beside a hidden file and a subfolder; only the two .txt files
  // are expected in the lists.
  write(folder() + "b.txt", "b");
  write(folder() + "a.txt", "a");
  write(folder() + ".hidden", "h");
  QDir().mkpath(folder() + "sub");
  auto& d = dialog();
  EXPECT_EQ(d.windowTitle(), "Analysis");
  // The design size in twips is converted to pixels with the font's scale, then grown to the
  // layout's minimum where that is larger.
  EXPECT_EQ(d.size(), platform::formSize(8424, 7943).expandedTo(d.minimumSizeHint()));
  // Combo1 holds the Minkowski r (3 to 10) and Combo2 the K (2 to 10); their first entries are the
  // defaults.
  EXPECT_EQ(entries(d.Combo1), (QStringList{"3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(entries(d.Combo2), (QStringList{"2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(d.Combo1->currentText(), "3");
  EXPECT_EQ(d.Combo2->currentText(), "2");
  // In the order of the folder listing, the same in the three lists and the paths.
  QStringList names = entries(d.cmbTrainSet);
  // No name order is assumed, only that the three lists and the paths agree; the sort below then
  // checks which files were taken.
  for (QComboBox* list : {d.cmbTrainSet, d.cmbTestSet, d.cmbOutput}) {
    EXPECT_EQ(entries(list), names);
    // -1 is no selection: loading fills the lists but chooses nothing.
    EXPECT_EQ(common::listIndex(list), -1);
    EXPECT_EQ(list->currentText(), "");
  }
  ASSERT_EQ(d.FeatureFilePaths.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(d.FeatureFilePaths[i], folder() + names[i]);
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.txt", "b.txt"}));
  EXPECT_EQ(d.FeatureFileCount, 2);
  EXPECT_TRUE(d.TrainingFilePath.isEmpty() && d.TestFilePath.isEmpty() && d.OutputFilePath.isEmpty());
  EXPECT_FALSE(d.cmbTrainSet->isEditable());
  EXPECT_FALSE(d.cmbTestSet->isEditable());
  EXPECT_TRUE(d.cmbOutput->isEditable());
  // The design choices: no normalisation, Euclidean distance and nearest neighbour (see the
  // accessible names below).
  EXPECT_TRUE(d.Option15->isChecked() && d.Option7->isChecked() && d.Option1->isChecked());
  // Compared with the label's text exactly as the form spells it.
  EXPECT_EQ(d.Label2->text(), "No Nomalization");
  EXPECT_EQ(d.Text4->text(), "0");
  EXPECT_EQ(d.Text5->text(), "1");
  EXPECT_EQ(d.Text6->text(), "1");
  EXPECT_TRUE(shown().isNull());
}

TEST_F(PatternClassification, WithoutAFeatureFolderTheListsStayEmpty) {
  // Removed before the dialog loads, so loading finds no folder at all.
  QDir(folder()).removeRecursively();
  auto& d = dialog();
  EXPECT_EQ(d.cmbTrainSet->count(), 0);
  EXPECT_EQ(d.FeatureFileCount, 0);
}

// ------------------------------------------------------------ options

TEST_F(PatternClassification, OnlyTheChosenOptionsShowTheirParameters) {
  auto& d = dialog();
  // The array's order sets each box's bit in the mask that visible() builds: bits 0 to 3 are the
  // s_min and s_max labels and boxes, 4 and 5 the softmax r, 6 and 7 the Minkowski r, and 8 and 9
  // the K.
  QWidget* const all[] = {d.Label10, d.Text4, d.Label11, d.Text5, d.Label12,
                          d.Text6,   d.Label4, d.Combo1, d.Label7, d.Combo2};
  // Masks over those bits. For example, MinMax | K is 0x30F: the four min-max widgets and the K
  // label and list.
  enum : unsigned { MinMax = 0xF, Softmax = 0x30, Minkowski = 0xC0, K = 0x300 };
  const auto visible = [&] {
    unsigned v = 0;
    for (int i = 0; i < 10; ++i)
      if (!all[i]->isHidden()) v |= 1u << i;
    return v;
  };
  onScreen(d);
  // The design choices show none of the ten parameter widgets.
  EXPECT_EQ(visible(), 0u);
  // Each step chooses an option, clicks a label or hides a box, in turn.
  struct Step {
    const char* what;
    std::function<void()> act;
    unsigned want;
  };
  // A click on a caption label chooses its option, as the checks after the loop confirm.
  const auto clickOn = [](QLabel* l) { return [l] { click(l); }; };
  const auto choose = [](QRadioButton* o) { return [o] { clickOption(o); }; };
  // Each want is the whole visible set after its step. Choosing Euclidean hides the min-max boxes
  // even though min-max stays chosen, and a click on the label of an already chosen option shows
  // its boxes again, even after they were hidden by hand.
  const Step steps[] = {
      {"min-max", choose(d.Option13), MinMax},
      {"minkowski", choose(d.Option10), MinMax | Minkowski},
      {"k-nearest", choose(d.Option2), MinMax | Minkowski | K},
      {"city block", choose(d.Option8), MinMax | K},
      {"euclidean hides s_min and s_max", choose(d.Option7), K},
      {"min-max label, already chosen", clickOn(d.Label8), MinMax | K},
      {"softmax label", clickOn(d.Label9), Softmax | K},
      {"box hidden by hand", [&] { d.Text6->hide(); d.Label12->hide(); }, K},
      {"softmax label, already chosen", clickOn(d.Label9), Softmax | K},
      {"centroid label", clickOn(d.Nearest_Centroid), Softmax},
      {"md label", clickOn(d.md), Softmax | Minkowski},
      {"tanimoto", choose(d.Option12), Softmax},
      {"vector inner product label", clickOn(d.vip), Softmax},
      {"mvm label", clickOn(d.mvm), Softmax},
      {"standard normal density label", clickOn(d.Standard_Normal_Density_Normalization), 0},
      {"min-max", choose(d.Option13), MinMax},
      {"range label", clickOn(d.Range_Normalize), 0},
      {"k label", clickOn(d.K_Nearest_Neighbor), K},
      {"unit vector", choose(d.Option5), K},
      {"nearest neighbor label", clickOn(d.Nearest_Neighbor), 0},
      {"softmax", choose(d.Option14), Softmax},
      {"no normalization label", clickOn(d.Label2), 0},
  };
  for (const Step& s : steps) {
    // Each step is checked right after it acts, so a wrong mask names the step that made it.
    s.act();
    EXPECT_EQ(visible(), s.want) << s.what;
  }
  // The labels chose their options.
  EXPECT_TRUE(d.Option15->isChecked());
  // The last measure label clicked, "mvm", left Option9 chosen.
  EXPECT_TRUE(d.Option9->isChecked());
  EXPECT_TRUE(d.Option1->isChecked());
}

TEST_F(PatternClassification, TheFirstChosenOptionGivesEachCode) {
  // The option's position in its group is its code. Pairing code with 5 - code puts the two groups
  // on different positions, so a swapped group shows. For example, at code 2, Option5 gives
  // normalization 2 and Option10 gives measure 3.
  auto& d = ready();
  QRadioButton* const norms[] = {d.Option15, d.Option4, d.Option5, d.Option6, d.Option13, d.Option14};
  QRadioButton* const measures[] = {d.Option7, d.Option8, d.Option9, d.Option10, d.Option11, d.Option12};
  for (int code = 0; code < 6; ++code) {
    clickOption(norms[code]);
    clickOption(measures[5 - code]);
    // The recording classifier wrote the output file on the last run, so it is removed; otherwise
    // Apply stops with kExists before calling.
    QFile::remove(d.OutputFilePath);
    clickShown(d.Apply);
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.back().normalization, code);
    EXPECT_EQ(calls_.back().measure, 5 - code);
  }
  // With no option chosen in a group, its code is 0.
  for (QRadioButton* o : measures) {
    // Auto-exclusivity is turned off first because Qt will not uncheck the checked button of an
    // exclusive group.
    o->setAutoExclusive(false);
    o->setChecked(false);
  }
  EXPECT_EQ(d.measureCode(), 0);
}

// -------------------------------------------------------------- Apply

TEST_F(PatternClassification, MinkowskiRIsCheckedAlwaysAndOneAndTwoChangeTheMeasure) {
  // `code` is the measure code sent to the classifier, and `called` says whether Apply reaches it
  // at all.
  struct Case {
    QString r;
    QRadioButton* forms::frmAnalysisPatternClassification::*measure;
    QStringList said;
    bool called;
    int code;
  };
  const QString one = QStringLiteral(
      "The r value '1' in Minkowski Distance means that you perform 'City Block or Absolute Value "
      "Metric'.");
  const QString two = QStringLiteral(
      "The r value '2' in Minkowski Distance means that you perform 'Euclidean Distance'.");
  using F = forms::frmAnalysisPatternClassification;
  // An r of 1 or 2 with Minkowski says which measure it amounts to and sends that measure's code
  // (1 and 0). An r of 3 or 2.5 keeps Minkowski's code 3 with the value as typed. The r is checked
  // even when another measure is chosen.
  const Case cases[] = {
      {"1", &F::Option10, {one}, true, 1},
      {"2", &F::Option10, {two}, true, 0},
      {"3", &F::Option10, {}, true, 3},
      {"2.5", &F::Option10, {}, true, 3},
      {"1", &F::Option9, {}, true, 2},  // another measure: no message, its own code
      {"0", &F::Option8, {kPositive}, false, 0},
      {"-2", &F::Option10, {kPositive}, false, 0},
      {"x", &F::Option7, {"Type mismatch\nMinkowski Distance: a number above 0."}, false, 0},
  };
  // One dialog serves every case; each case clears the calls and removes the output file before
  // its Apply.
  auto& d = ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.toStdString());
    calls_.clear();
    QFile::remove(d.OutputFilePath);
    // r is typed into its box, which Minkowski's option shows, then the
    // case's measure is chosen.
    clickOption(d.Option10);
    typeInto(d.Combo1, c.r);
    clickOption(d.*c.measure);
    clickShown(d.Apply);
    EXPECT_EQ(asExpected(messages(), c.said), c.said);
    ASSERT_EQ(calls_.size(), c.called ? 1u : 0u);
    if (!c.called) continue;
    EXPECT_EQ(calls_[0].measure, c.code);
    // The r is sent as the float of the typed text; for example, "2.5" arrives as 2.5.
    EXPECT_EQ(calls_[0].minkowskiR, c.r.toFloat());
  }
}

// The user clicks a measure, a classifier or a normalisation, types its
// parameter into the box that shows and clicks Apply: the classifier gets
// what was typed ("1" begins the lists' "10").
TEST_F(PatternClassification, TypedParametersAreTheOnesClassifiedWith) {
  using F = forms::frmAnalysisPatternClassification;
  // The box is reached through a function because the boxes are of different types. `got` picks
  // the call's field to compare, and a null `got` means no call is expected.
  struct Case {
    QRadioButton* F::*option;
    QWidget* (*box)(F&);
    QString typed;
    QStringList said;
    std::function<float(const ClassifierCall&)> got;
    float want;
  };
  // The "1" typed into Combo1 and Combo2 is also the start of their entry "10"; the call must
  // still carry 1.
  const Case cases[] = {
      {&F::Option10, [](F& d) -> QWidget* { return d.Combo1; }, "1",
       {"The r value '1' in Minkowski Distance means that you perform 'City Block or Absolute Value "
        "Metric'."},
       [](const ClassifierCall& c) { return c.minkowskiR; }, 1},
      {&F::Option10, [](F& d) -> QWidget* { return d.Combo1; }, "0", {kPositive}, nullptr, 0},
      {&F::Option2, [](F& d) -> QWidget* { return d.Combo2; }, "1", {},
       [](const ClassifierCall& c) { return float(c.K); }, 1},
      {&F::Option13, [](F& d) -> QWidget* { return d.Text5; }, "0.25", {},
       [](const ClassifierCall& c) { return c.sMax; }, 0.25f},
      {&F::Option14, [](F& d) -> QWidget* { return d.Text6; }, "0.5", {},
       [](const ClassifierCall& c) { return c.softmaxR; }, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // A fresh dialog for each case, unloaded at its end, so every box starts from its design text.
    auto& d = ready();
    calls_.clear();
    QFile::remove(d.OutputFilePath);
    clickOption(d.*c.option);
    ASSERT_TRUE((d.*c.option)->isChecked());
    // The box must show before it can take focus and keys.
    ASSERT_TRUE(c.box(d)->isVisible());
    ASSERT_TRUE(focusOn(c.box(d)));
    typeKeys(c.typed);
    // A plain click followed by event processing, as the user's click would be delivered.
    click(d.Apply);
    processEvents();
    EXPECT_EQ(asExpected(messages(), c.said), c.said);
    ASSERT_EQ(calls_.size(), c.got ? 1u : 0u);
    if (c.got) EXPECT_EQ(c.got(calls_[0]), c.want);
    // Unloaded, and events processed, so the next ready() loads a new form.
    d.Unload();
    processEvents();
  }
}

TEST_F(PatternClassification, NormalisationParametersAreReadOnlyWhenChosen) {
  struct Case {
    QRadioButton* forms::frmAnalysisPatternClassification::*option;
    QString sMin, sMax, r;
    QStringList said;
    bool called;
    float wantMin, wantMax, wantR;
  };
  using F = forms::frmAnalysisPatternClassification;
  // Min-max reads s_min and s_max: equal or crossed values stop with a message, and empty boxes
  // give 0 and 1. Softmax reads only r, so letters in the min-max boxes pass, and an empty r gives
  // 1. Any other normalisation reads none, sending -1 for all three.
  const Case cases[] = {
      {&F::Option13, "1", "1", "x", {"s_min is greater than or equal to s_max"}, false, 0, 0, 0},
      {&F::Option13, "2", "1", "x", {"s_min is greater than or equal to s_max"}, false, 0, 0, 0},
      {&F::Option13, "", "", "x", {}, true, 0, 1, -1},
      {&F::Option13, "-0.5", "2.25", "x", {}, true, -0.5f, 2.25f, -1},
      {&F::Option13, "a", "1", "1", {"Type mismatch\nS_min: a number."}, false, 0, 0, 0},
      {&F::Option14, "a", "b", "", {}, true, -1, -1, 1},
      {&F::Option14, "a", "b", "0.5", {}, true, -1, -1, 0.5f},
      {&F::Option14, "", "", "r", {"Type mismatch\nR: a number above 0."}, false, 0, 0, 0},
      {&F::Option6, "a", "b", "c", {}, true, -1, -1, -1},
  };
  // The three boxes are retyped for each case in the same dialog, each while its normalisation
  // shows it.
  auto& d = ready();
  for (const Case& c : cases) {
    SCOPED_TRACE((c.sMin + "/" + c.sMax + "/" + c.r).toStdString());
    calls_.clear();
    QFile::remove(d.OutputFilePath);
    // Each box typed into while its normalisation shows it, then the case's
    // normalisation chosen.
    clickOption(d.Option13);
    typeInto(d.Text4, c.sMin);
    typeInto(d.Text5, c.sMax);
    clickOption(d.Option14);
    typeInto(d.Text6, c.r);
    clickOption(d.*c.option);
    clickShown(d.Apply);
    EXPECT_EQ(asExpected(messages(), c.said), c.said);
    ASSERT_EQ(calls_.size(), c.called ? 1u : 0u);
    if (!c.called) continue;
    EXPECT_EQ(calls_[0].sMin, c.wantMin);
    EXPECT_EQ(calls_[0].sMax, c.wantMax);
    EXPECT_EQ(calls_[0].softmaxR, c.wantR);
  }
}

TEST_F(PatternClassification, KIsReadWhateverTheClassifierAndRoundedHalfToEven) {
  struct Case {
    QRadioButton* forms::frmAnalysisPatternClassification::*option;
    QString k;
    QStringList said;
    int method;  // -1: no call
    int wantK;
  };
  using F = forms::frmAnalysisPatternClassification;
  // K is read even for nearest neighbour and nearest centroid, so a bad K stops them too. K-NN
  // rounds half to even: 2.5 becomes 2 and 3.5 becomes 4. A K of 1e20 stops with "Overflow".
  const Case cases[] = {
      {&F::Option1, "abc", {"Type mismatch\nK-Nearest Neighbor: a number of 1 or more."}, -1, 0},
      {&F::Option3, "", {"Type mismatch\nK-Nearest Neighbor: a number of 1 or more."}, -1, 0},
      {&F::Option1, "2.5", {}, ClassifierCall::NearestNeighbor, 0},
      {&F::Option3, "7", {}, ClassifierCall::NearestCentroid, 0},
      {&F::Option2, "2.5", {}, ClassifierCall::KNearestNeighbor, 2},
      {&F::Option2, "3.5", {}, ClassifierCall::KNearestNeighbor, 4},
      {&F::Option2, "5", {}, ClassifierCall::KNearestNeighbor, 5},
      {&F::Option2, "1e20", {"Overflow"}, -1, 0},
  };
  auto& d = ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k.toStdString());
    calls_.clear();
    QFile::remove(d.OutputFilePath);
    // K typed while K-Nearest Neighbor shows its box, then the case's
    // classifier chosen.
    clickOption(d.Option2);
    // Typed while K-Nearest Neighbor shows Combo2, before the case's classifier is chosen.
    typeInto(d.Combo2, c.k);
    clickOption(d.*c.option);
    clickShown(d.Apply);
    EXPECT_EQ(asExpected(messages(), c.said), c.said);
    ASSERT_EQ(calls_.size(), c.method < 0 ? 0u : 1u);
    if (c.method < 0) continue;
    EXPECT_EQ(calls_[0].method, c.method);
    // K is compared only for K-NN; the other cases check only that the call was made with their
    // method.
    if (c.method == ClassifierCall::KNearestNeighbor) {
      EXPECT_EQ(calls_[0].K, c.wantK);
    }
  }
}

TEST_F(PatternClassification, TheCallCarriesThePathsOfTheChosenFiles) {
  // ready() leaves the design options chosen, so this is the call the defaults make.
  auto& d = ready();
  clickShown(d.Apply);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].testFile, folder() + "test.txt");
  EXPECT_EQ(calls_[0].trainingFile, folder() + "train.txt");
  // The typed "out" arrives with the feature folder and ".txt".
  EXPECT_EQ(calls_[0].outputFile, folder() + "out.txt");
  EXPECT_EQ(calls_[0].method, ClassifierCall::NearestNeighbor);
  // With no normalisation chosen, its three parameters are sent as -1.
  EXPECT_EQ(calls_[0].sMin, -1);
  EXPECT_EQ(calls_[0].sMax, -1);
  EXPECT_EQ(calls_[0].softmaxR, -1);
  // The Minkowski r is sent even with Euclidean chosen; 3 is Combo1's design entry.
  EXPECT_EQ(calls_[0].minkowskiR, 3);
}

TEST_F(PatternClassification, AMissingFileNameStopsWithStatusFourteen) {
  for (int blank = 0; blank < 3; ++blank) {
    SCOPED_TRACE(blank);
    using F = forms::frmAnalysisPatternClassification;
    // Case 0 types an empty output name, case 1 leaves the test list unchosen, and case 2 leaves
    // the training list unchosen.
    auto& d = ready(blank == 1 ? &F::cmbTestSet : blank == 2 ? &F::cmbTrainSet : nullptr);
    if (blank == 0) typeOutput(d, "");
    clickShown(d.Apply);
    EXPECT_EQ(messages(), QStringList{kMissing});
    EXPECT_TRUE(calls_.empty());
    // Closed: the next case opens it afresh, with nothing chosen.
    d.Unload();
    processEvents();
  }
}

TEST_F(PatternClassification, EachFailureStatusShowsItsMessageAndTheOutputGoes) {
  // Indexed by status, so entry 0 is never used. Statuses with an empty text show no message,
  // though they still count as failures.
  const QStringList messagesOf = {
      "",
      "The headers in the training and test files don't match",
      "K is greater than the number of entries in the training set or K<=0",
      "s_min is greater than or equal to s_max",
      "Data range is 0 and so the data can't be normalized",
      "Divisor is 0 in Tanimoto similarity measure ",
      "",
      "Can't open, read or create file",
      "",
      "Memory allocation error",
      "Every entry in training set should have a class name",
      "",
      "r in minkowski should be a positive integer",
      "There is more than one header in the training or test feature file",
      "",
      "",
  };
  auto& d = ready();
  // Failures must leave the output list as it was.
  const QStringList before = entries(d.cmbOutput);
  for (int status = 1; status <= 15; ++status) {
    SCOPED_TRACE(status);
    // One scripted status for this Apply. The recording classifier writes out.txt each time, and a
    // failure removes it, so the next Apply needs no removal of its own.
    statuses_ = {status};
    clickShown(d.Apply);
    const QString want = messagesOf[status];
    EXPECT_EQ(messages(), want.isEmpty() ? QStringList{} : QStringList{want});
    EXPECT_FALSE(QFile::exists(folder() + "out.txt"));
    EXPECT_EQ(entries(d.cmbOutput), before);
    EXPECT_TRUE(shown().isNull());
  }
  // All 15 Applies reached the classifier, because each failure removed the file that would
  // otherwise stop the next one.
  EXPECT_EQ(calls_.size(), 15u);
}

// The server's classifiers name the file that failed and why, on the line
// below the status's message; the messages of the other statuses stand
// alone.
TEST_F(PatternClassification, AFileFailureNamesTheFileAndItsReason) {
  auto& d = ready();
  // The server's own classifier, so the messages below are the server's, not scripted ones.
  d.classifier = forms::serverClassifier;
  const QString test = folder() + "test.txt", train = folder() + "train.txt";
  const QByteArray good = featureText({{"5", "a"}});
  const QByteArray head = good.left(good.indexOf("img"));  // 7 lines
  struct Case {
    const char* name;
    QByteArray testText;
    QString said;
  } cases[] = {
      {"a value that is no number", head + "img 1 1 five a\r\n",
       "Can't open, read or create file\nThe test file " + test +
           ": line 8: a record needs a name, a row, a column and 1 number, then its class."},
      {"a second header", good + head, "There is more than one header in the training or test feature file\n"
                                        "The test file " + test + ": line 10: a second header begins."},
      {"no end of header", head.left(head.indexOf("***")), "Can't open, read or create file\nThe test file " +
                                                              test + ": it has no end-of-header line (one that "
                                                                     "begins with \"*** \")."},
      {"other headers", featureText({{"5 6", "a"}}).replace("4. Area   ", "4. Centroid"),
       "The headers in the training and test files don't match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the test file changes between cases; train.txt stays as ready() wrote it.
    write(test, c.testText);
    clickShown(d.Apply);
    EXPECT_EQ(messages(), QStringList{c.said});
    EXPECT_FALSE(QFile::exists(folder() + "out.txt"));
  }
  // The training file missing.
  write(test, good);
  // The training file is removed; the message gives its path and the system's reason.
  ASSERT_TRUE(QFile::remove(train));
  clickShown(d.Apply);
  EXPECT_EQ(messages(), QStringList{"Can't open, read or create file\nThe training file " + train +
                                    ": No such file or directory."});
}

TEST_F(PatternClassification, ASuccessShowsTheOutputAndListsItOnceThenRefusesTheSameName) {
  auto& d = ready();
  // -3 checks that negative statuses count as success too.
  statuses_ = {-3};  // any status below 1 is a success
  clickShown(d.Apply);
  EXPECT_TRUE(messages().isEmpty());
  // The result window shows the output file's contents, as the recording classifier wrote them.
  EXPECT_EQ(shown(), "classified\r\n");
  for (QComboBox* list : {d.cmbTrainSet, d.cmbTestSet, d.cmbOutput})
    EXPECT_EQ(entries(list).mid(2), QStringList{"out.txt"});
  EXPECT_EQ(d.FeatureFilePaths.last(), folder() + "out.txt");
  EXPECT_EQ(d.FeatureFileCount, 3);
  EXPECT_EQ(d.cmbOutput->toolTip(), folder() + "out.txt");
  // The output field keeps what was typed, even though the list now holds "out.txt".
  EXPECT_EQ(d.cmbOutput->currentText(), "out");

  // The same name again: the file now exists, so Apply stops with one exclamation message. No call
  // is made and nothing more is listed.
  clickShown(d.Apply);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  EXPECT_EQ(fakes().messageBox->shown[0].icon, MsgIcon::Exclamation);
  EXPECT_EQ(messages(), QStringList{kExists});
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(d.cmbOutput->count(), 3);
}

// The result window a run shows leaves the dialog's controls where the
// user's next clicks reach them: in a main window of 1024 x 768 and in a larger one, the
// click on the "K-Nearest Neighbor" option and on Apply (sent to whatever
// window lies under the pointer) run K-NN.
TEST_F(PatternClassification, TheResultWindowLeavesTheDialogsControlsWhereTheUserClicks) {
  auto& d = ready();
  forms::frmMain& m = ::frmMain();
  QWidget* area = m.Workspace->viewport();
  // A click at the middle of `w` as the pointer gives it: to the widget
  // on top there.
  auto clickThrough = [&](QWidget* w) {
    const QPoint p = w->mapTo(area, w->rect().center());
    QWidget* under = area->childAt(p);
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(under == w || w->isAncestorOf(under)) << w->objectName().toStdString() << " is covered by "
                                                      << under->metaObject()->className();
    click(under, under->mapFrom(area, p));
    processEvents();
  };
  int run = 0;
  // The same run at 1024 x 768 and at a larger size; `run` keeps each output name new so Apply
  // never meets kExists.
  for (QSize mainSize : {QSize(1024, 768), QSize(1600, 1000)}) {
    SCOPED_TRACE(mainSize.width());
    m.resize(mainSize);
    // The dialog starts at the workspace's corner for both sizes, so only the room beside it
    // changes.
    d.move(0, 0);
    processEvents();
    typeOutput(d, QStringLiteral("out%1").arg(++run));
    clickShown(d.Apply);
    ASSERT_FALSE(shown().isNull());
    // Each visible button, list and text box whose centre lies in view must be the topmost widget
    // there, so the result window lies clear of the dialog's controls.
    for (QWidget* w : d.findChildren<QWidget*>())
      if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w)) ) {
        // Controls beyond the workspace's visible part are out of reach
        // anyway.
        const QPoint p = w->mapTo(area, w->rect().center());
        if (!area->rect().contains(p)) continue;
        QWidget* under = area->childAt(p);
        EXPECT_TRUE(under == w || (under && w->isAncestorOf(under))) << w->objectName().toStdString();
      }
    // With room beside the dialog, the text is in sight there.
    if (mainSize.width() > 1024) {
      auto* result = forms::loadedForm<forms::frmFeatureResult>();
      QWidget* under = area->childAt(result->geometry().center());
      EXPECT_TRUE(under && result->isAncestorOf(under));
    }
    calls_.clear();
    clickThrough(d.Option2);
    typeOutput(d, QStringLiteral("knn%1").arg(run));
    clickThrough(d.Apply);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].method, ClassifierCall::KNearestNeighbor);
    // Back to nearest neighbour, so the second size starts from the same choices.
    clickThrough(d.Option1);
  }
}

// A screen reader names each bare option circle by the text beside it, and
// the Analysis dialog's ring and sector fields by their captions.
TEST_F(PatternClassification, ScreenReadersNameTheOptionsAndFieldsByTheirCaptions) {
  auto& d = dialog();
  auto& a = ::frmAnalysis();
  auto name = [](QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    // "(none)" marks a widget without an accessible interface, so such a case fails with a
    // readable value.
    return i ? i->text(QAccessible::Name) : QString("(none)");
  };
  // The option circles carry their caption labels' texts; Option15 uses the label's own spelling.
  const std::pair<QWidget*, const char*> cases[] = {
      {d.Option15, "No Nomalization"}, {d.Option4, "Range-Normalize"},
      {d.Option5, "Unit Vector Normalization"}, {d.Option6, "Standard Normal Density Normalization"},
      {d.Option13, "Min-max Normalization"}, {d.Option14, "Softmax Scaling"},
      {d.Option7, "Euclidean Distance"}, {d.Option12, "Tanimoto Metric"},
      {d.Option1, "Nearest Neighbor"}, {d.Option2, "K-Nearest Neighbor"}, {d.Option3, "Nearest Centroid"},
      {a.spect_band, "Number of rings"}, {a.spect_sector, "Number of Sectors"},
  };
  for (const auto& [w, want] : cases) EXPECT_EQ(name(w), want);
}

TEST_F(PatternClassification, ASuccessWithoutAnOutputFileAddsNothing) {
  auto& d = ready();
  // Succeeds without writing the output file: nothing is listed and no result is shown.
  d.classifier = [](const ClassifierCall&) { return 0; };
  clickShown(d.Apply);
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_EQ(d.cmbOutput->count(), 2);
  EXPECT_TRUE(shown().isNull());
}

// -------------------------------------------------------------- Reset

TEST_F(PatternClassification, ResetRestoresTheDesignChoicesAndKeepsThePaths) {
  auto& d = ready();
  const QString kept = write(folder() + "kept.txt", "old output");
  // Save as answers an existing file, so OutputFilePath names it; the Reset below must keep that
  // path.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(kept, 1));
  clickShown(d.Command3);
  // Each value typed while its option shows its box.
  clickOption(d.Option14);
  typeInto(d.Text6, "9");
  clickOption(d.Option13);
  typeInto(d.Text4, "7");
  typeInto(d.Text5, "8");
  clickOption(d.Option10);
  typeInto(d.Combo1, "6");
  clickOption(d.Option2);
  typeInto(d.Combo2, "5");

  // Reset restores the design options and box values, hides all ten parameter widgets and clears
  // the list selections, but leaves the three path fields as they were.
  clickShown(d.cmdReset);
  EXPECT_TRUE(d.Option15->isChecked() && d.Option7->isChecked() && d.Option1->isChecked());
  EXPECT_EQ(common::listIndex(d.cmbTrainSet), -1);
  EXPECT_EQ(common::listIndex(d.cmbTestSet), -1);
  EXPECT_EQ(d.cmbOutput->currentText(), "");
  EXPECT_EQ(d.Text4->text(), "0");
  EXPECT_EQ(d.Text5->text(), "1");
  EXPECT_EQ(d.Text6->text(), "1");
  EXPECT_EQ(d.Combo1->currentText(), "3");
  EXPECT_EQ(d.Combo2->currentText(), "2");
  for (QWidget* w : {static_cast<QWidget*>(d.Label10), static_cast<QWidget*>(d.Text4),
                     static_cast<QWidget*>(d.Label11), static_cast<QWidget*>(d.Text5),
                     static_cast<QWidget*>(d.Label12), static_cast<QWidget*>(d.Text6),
                     static_cast<QWidget*>(d.Label4), static_cast<QWidget*>(d.Combo1),
                     static_cast<QWidget*>(d.Label7), static_cast<QWidget*>(d.Combo2)})
    EXPECT_TRUE(w->isHidden());
  EXPECT_EQ(d.TrainingFilePath, folder() + "train.txt");
  EXPECT_EQ(d.TestFilePath, folder() + "test.txt");
  EXPECT_EQ(d.OutputFilePath, kept);

  // The kept output path names a file: Apply stops there first.
  messages();
  clickOption(d.Option2);
  // An invalid K with nearest neighbour would stop Apply with a type mismatch, but the existing
  // output file stops it first: its check comes before K is read.
  typeInto(d.Combo2, "not a number");
  clickOption(d.Option1);
  clickShown(d.Apply);
  EXPECT_EQ(messages(), QStringList{kExists});
  EXPECT_TRUE(calls_.empty());
}

// -------------------------------------------------------------- files

TEST_F(PatternClassification, TypedOutputNamesGetTheFolderAndTheEnding) {
  struct Case {
    QString typed, path;
  };
  auto& d = dialog();
  d.cmbOutput->setToolTip("tip");
  for (const Case& c : {Case{"res", "res.txt"}, Case{"res.txt", "res.txt"},
                        Case{"RES.TXT", "RES.TXT.txt"}, Case{"a.txt.bak", "a.txt.bak.txt"}}) {
    typeOutput(d, c.typed);
    EXPECT_EQ(d.OutputFilePath, folder() + c.path) << c.typed.toStdString();
  }
  // Typing changes the path but not the field's tool tip.
  EXPECT_EQ(d.cmbOutput->toolTip(), "tip");
}

TEST_F(PatternClassification, AListEntryIsTakenOnlyWhenItsFileExists) {
  write(folder() + "a.txt", "text of a");
  write(folder() + "b.txt", "text of b");
  auto& d = dialog();
  onScreen(d);
  struct Case {
    QComboBox* list;
    QString* field;
  };
  // The same behaviour for all three lists: choosing b's entry shows its text and sets the path
  // field and the tool tip to the full path.
  for (const Case& c : {Case{d.cmbTrainSet, &d.TrainingFilePath}, Case{d.cmbTestSet, &d.TestFilePath},
                        Case{d.cmbOutput, &d.OutputFilePath}}) {
    clearShown();
    ASSERT_TRUE(chooseListEntry(c.list, d.FeatureFilePaths.indexOf(folder() + "b.txt")));
    EXPECT_EQ(shown(), "text of b");
    EXPECT_EQ(*c.field, folder() + "b.txt");
    EXPECT_EQ(c.list->toolTip(), folder() + "b.txt");
  }
  // a.txt is removed after loading, so its entry stays in the lists and paths while its file is
  // gone.
  QFile::remove(folder() + "a.txt");
  clearShown();
  for (QComboBox* list : {d.cmbTrainSet, d.cmbTestSet, d.cmbOutput})
    EXPECT_TRUE(chooseListEntry(list, d.FeatureFilePaths.indexOf(folder() + "a.txt")));
  EXPECT_EQ(d.TrainingFilePath, folder() + "b.txt");
  EXPECT_EQ(d.TestFilePath, folder() + "b.txt");
  EXPECT_EQ(d.OutputFilePath, folder() + "b.txt");
  EXPECT_EQ(d.cmbTrainSet->toolTip(), folder() + "b.txt");
  EXPECT_TRUE(shown().isNull());
}

TEST_F(PatternClassification, OpenAddsAFileOnceAndSelectsIt) {
  write(folder() + "a.txt", "a");
  const QString elsewhere = write(home_.path() + "/other/set.txt", "the set");
  auto& d = dialog();
  onScreen(d);
  struct Case {
    QPushButton* button;
    QComboBox* list;
    QString* field;
  };
  // Each Open button, clicked twice with the same outside file, shows its text each time but lists
  // it only once, after a.txt, in all three lists.
  for (const Case& c : {Case{d.Command1, d.cmbTrainSet, &d.TrainingFilePath},
                        Case{d.Command2, d.cmbTestSet, &d.TestFilePath}}) {
    for (int twice = 0; twice < 2; ++twice) {
      clearShown();
      fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(elsewhere, 1));
      clickShown(c.button);
      EXPECT_EQ(shown(), "the set");
    }
    EXPECT_EQ(*c.field, elsewhere);
    EXPECT_EQ(common::listIndex(c.list), 1);
    EXPECT_EQ(c.list->toolTip(), elsewhere);
  }
  for (QComboBox* list : {d.cmbTrainSet, d.cmbTestSet, d.cmbOutput})
    EXPECT_EQ(entries(list), (QStringList{"a.txt", "set.txt"}));
  // The lists show file names, while FeatureFilePaths keeps the full path, including one outside
  // the feature folder.
  EXPECT_EQ(d.FeatureFilePaths, (QStringList{folder() + "a.txt", elsewhere}));
  EXPECT_EQ(d.FeatureFileCount, 2);

  // The dialog's set-up: the feature folder, the filter and the proposal.
  const auto& [kind, request] = fakes().fileDialogs->requests.back();
  EXPECT_EQ(kind, platform::FakeFileDialogs::Kind::Open);
  EXPECT_EQ(request.initialFolder, home_.path() + "/bin/feature");
  EXPECT_EQ(request.filter, "Text Documents (*.txt) |*.txt|All Files (*.*)|*.*|");
  EXPECT_EQ(request.filterIndex, 1);
  // The proposed name is "set", without its ending.
  EXPECT_EQ(request.fileName, "set");
}

TEST_F(PatternClassification, OpenCancelledOrOfAMissingFileChangesNothing) {
  write(folder() + "a.txt", "a");
  auto& d = dialog();
  onScreen(d);
  ASSERT_TRUE(chooseListEntry(d.cmbTrainSet, 0));
  clearShown();
  // The first click is cancelled and the second names a file that does not exist; neither changes
  // the choice or shows anything.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::cancel());
  fakes().fileDialogs->answers.push_back(
      platform::FileDialogResult::chosen(home_.path() + "/nowhere.txt", 1));
  clickShown(d.Command1);
  clickShown(d.Command1);
  EXPECT_EQ(fakes().fileDialogs->requests.size(), 2u);
  EXPECT_EQ(d.TrainingFilePath, folder() + "a.txt");
  EXPECT_EQ(common::listIndex(d.cmbTrainSet), 0);
  EXPECT_EQ(d.cmbTrainSet->count(), 1);
  EXPECT_TRUE(shown().isNull());
  EXPECT_TRUE(messages().isEmpty());
}

TEST_F(PatternClassification, SaveAsNamesTheOutputWithoutListingIt) {
  write(folder() + "a.txt", "a");
  auto& d = dialog();
  struct Case {
    QString typed, proposed, chosen, path;
    bool exists;
  };
  const QString f = folder();
  // The proposal is the typed text with a lower-case ".txt" removed. A chosen name without an
  // ending gets ".txt", while "data.csv" is kept as chosen. Choosing the existing a.txt shows its
  // text.
  const Case cases[] = {
      {"", "", f + "new", f + "new.txt", false},
      {"res.txt", "res", f + "res.txt", f + "res.txt", false},
      {"RES.TXT", "RES.TXT", f + "a.txt", f + "a.txt", true},
      {"x", "x", f + "data.csv", f + "data.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    typeOutput(d, c.typed);
    clearShown();
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(c.chosen, 1));
    clickShown(d.Command3);
    const auto& [kind, request] = fakes().fileDialogs->requests.back();
    EXPECT_EQ(kind, platform::FakeFileDialogs::Kind::Save);
    EXPECT_EQ(request.fileName, c.proposed);
    EXPECT_EQ(d.OutputFilePath, c.path);
    EXPECT_EQ(d.cmbOutput->currentText(), QFileInfo(c.path).fileName());
    EXPECT_EQ(d.cmbOutput->toolTip(), c.path);
    if (c.exists) {
      EXPECT_EQ(shown(), "a");
    } else {
      EXPECT_TRUE(shown().isNull());
    }
    // Save as never lists the output: only a.txt remains in the list.
    EXPECT_EQ(d.cmbOutput->count(), 1);
  }
  // Cancel keeps the last choice.
  clickShown(d.Command3);
  EXPECT_EQ(d.OutputFilePath, f + "data.csv");
}

// ------------------------------------------------------- other buttons

TEST_F(PatternClassification, CancelHidesAndKeepsTheChoicesHelpOpensTheHelpFile) {
  auto& d = dialog();
  onScreen(d);
  clickOption(d.Option14);
  typeInto(d.Text6, "4");
  // Cancel only hides the form: the same object stays loaded with its option and typed r.
  clickShown(d.Cancel);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(forms::loadedForm<forms::frmAnalysisPatternClassification>(), &d);
  EXPECT_TRUE(d.Option14->isChecked());
  EXPECT_EQ(d.Text6->text(), "4");
  onScreen(d);  // the user opens it again
  clickShown(d.cmdAnalysisHelp);
  ASSERT_EQ(fakes().helpViewer->requests.size(), 1u);
  // The help file is looked for under the home's HELP folder.
  EXPECT_TRUE(fakes().helpViewer->requests[0].helpFile.startsWith(home_.path() + "/HELP/"));
}

// ----------------------------------------------------------- end to end

// Areas of eight coins of coins.pgm thresholded at 107, measured by the
// server, written as the Features tab writes records; the file is both the
// training and the test set. Every classifier must give each record its own
// class, with and without range normalisation.
TEST_F(PatternClassification, CoinsAreasClassifyAsTheirOwnClasses) {
  const int32_t coins = readPhotograph("coins.pgm");
  ASSERT_NE(coins, 0);
  qelt::ImagePtr im = stored(coins);
  cv::Mat binary;
  // Pixels above 107 become 255, and the rest 0.
  cv::threshold(im->bands[0], binary, 107, 255, cv::THRESH_BINARY);
  qelt::Image thresholded;
  // A one-band byte image of the thresholded size; make answers false on failure.
  ASSERT_TRUE(qelt::Image::make(thresholded, 1, binary.rows, binary.cols, qelt::BYTE));
  binary.copyTo(thresholded.bands[0]);
  const int32_t th = storeImage(std::move(thresholded));
  // The server labels the thresholded image, and its Area is read at a point inside each coin.
  const int32_t labels = ImagingOp().Label(th);
  ASSERT_NE(labels, 0);
  cv::Mat cc, stats, centroids;
  // OpenCV's 8-connected components give an independent area for the same objects, compared with
  // each server area below.
  cv::connectedComponentsWithStats(binary, cc, stats, centroids, 8);

  struct Coin {
    int row, col;
    const char* cls;
  };
  // A point inside each of the eight coins, with its class; small areas lie below 1500 and large
  // ones above 1800, so the classes are far apart.
  const Coin eight[] = {{197, 43, "small"}, {127, 154, "small"}, {126, 102, "small"},
                        {198, 154, "small"}, {186, 347, "large"}, {44, 335, "large"},
                        {260, 46, "large"},  {260, 172, "large"}};
  QByteArray text =
      "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
      "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n4. Area   \r\n"
      "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n";
  for (const Coin& c : eight) {
    const int32_t area = ImagingOp().Area(labels, c.row, c.col);
    // The same object's area found independently.
    EXPECT_EQ(area, stats.at<int>(cc.at<int>(c.row, c.col), cv::CC_STAT_AREA)) << c.row;
    if (QByteArray(c.cls) == "small") {
      EXPECT_LT(area, 1500) << c.row;
    } else {
      EXPECT_GT(area, 1800) << c.row;
    }
    // Each record holds image name, row, column, area and class, followed by a blank line, in the
    // layout of featureText.
    text += "coins.pgm_threshold1 " + QByteArray::number(c.row) + " " +
            QByteArray::number(c.col) + " " + QByteArray::number(area) + " " + c.cls + "\r\n\r\n";
  }
  // The images are deleted once measured; only the feature file is used from here on.
  for (int32_t h : {coins, th, labels}) ImagingOp().Delete_Image(h);
  write(folder() + "coins.txt", text);

  ::frmMain();
  auto& d = ::frmAnalysisPatternClassification();
  onScreen(d);
  // Index 0: coins.txt is the only file in the feature folder, chosen as both training and test
  // set.
  ASSERT_TRUE(chooseListEntry(d.cmbTrainSet, 0));
  ASSERT_TRUE(chooseListEntry(d.cmbTestSet, 0));
  // K is 3 whatever the classifier: typed once while K-Nearest Neighbor
  // shows its box.
  clickOption(d.Option2);
  typeInto(d.Combo2, "3");
  int n = 0;
  // Six runs (three classifiers by two normalisations), each with a new output name, result1 to
  // result6, so none meets an existing file.
  for (QRadioButton* classifier : {d.Option1, d.Option2, d.Option3})
    for (QRadioButton* normalization : {d.Option15, d.Option4}) {
      const QString name = QString("result%1").arg(++n);
      SCOPED_TRACE(name.toStdString());
      clickOption(classifier);
      clickOption(normalization);
      typeOutput(d, name);
      clearShown();
      clickShown(d.Apply);
      EXPECT_TRUE(messages().isEmpty());
      const QString out = shown();
      ASSERT_FALSE(out.isNull());
      for (const Coin& c : eight)
        EXPECT_TRUE(out.contains(QString(" %1 %2: %3  (given: %3)").arg(c.row).arg(c.col).arg(c.cls)))
            << c.row;
      EXPECT_TRUE(out.contains("Correctly classified: 8 of 8"));
      // Each result file is listed exactly once.
      EXPECT_EQ(entries(d.cmbOutput).count(name + ".txt"), 1);
    }
  // The last name again: result6.txt exists, so Apply refuses.
  clickShown(d.Apply);
  EXPECT_EQ(messages(), QStringList{kExists});
}

// From a labelled picture to the classifier as the user goes: eight objects,
// four 2 x 2 squares ("small") and four 4 x 4 ones ("large") in a 24 x 30
// picture, each measured by the Features tab's run (its area, typed row,
// column and class) into one feature file, which the classification dialog
// finds in the feature folder and uses as training and test set. Nearest
// neighbour gives every record its own class.
TEST_F(PatternClassification, FeatureRunsOfEightObjectsClassifyAsTheirOwnClasses) {
  struct Object {
    int row, col, side;
    const char* cls;
  };
  // Two-pixel and four-pixel squares, seven pixels apart in both directions, so no two touch;
  // their areas are 4 and 16.
  const Object objects[] = {{1, 1, 2, "small"},   {1, 8, 2, "small"},   {1, 15, 2, "small"},  {1, 22, 2, "small"},
                            {8, 1, 4, "large"},   {8, 8, 4, "large"},   {8, 15, 4, "large"},  {8, 22, 4, "large"}};
  // 255 inside any square, and 0 elsewhere.
  const auto picture = [&](int r, int c) {
    for (const Object& o : objects)
      if (r >= o.row && r < o.row + o.side && c >= o.col && c < o.col + o.side) return 255;
    return 0;
  };
  auto& m = shownMain();
  // The same picture twice: ImList3 takes the original and ImList2 the segmented image below.
  m.AddImage2Queue(storeGray(24, 30, picture), "orig", -1);
  m.AddImage2Queue(storeGray(24, 30, picture), "seg", -1);
  processEvents();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisFeatures")));
  processEvents();
  auto& a = ::frmAnalysis();
  ASSERT_TRUE(chooseListEntry(a.ImList3, "orig"));
  ASSERT_TRUE(chooseListEntry(a.ImList2, "seg"));
  // Every feature box is unticked, then only Area is ticked with the space bar on its focused box.
  for (QCheckBox* b : a.Features->findChildren<QCheckBox*>()) tick(b, false);
  ASSERT_TRUE(focusOn(a.BArea));
  typeKeys(" ", false);  // the space bar ticks the focused box
  ASSERT_TRUE(a.BArea->isChecked());
  const QString shapes = folder() + "shapes.txt";
  // The feature file is named with Save as, answered with filter index 2.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(shapes, 2));
  click(a.cmdSaveAs);
  ASSERT_EQ(a.FeatureFilePath, shapes);
  const auto typeInto = [](QLineEdit* box, const QString& t) {
    ASSERT_TRUE(focusOn(box));
    typeKeys(t);
  };
  // For each object, its row, column and class are typed, and Apply appends its record to
  // shapes.txt.
  for (const Object& o : objects) {
    typeInto(a.FeatureRow, QString::number(o.row));
    typeInto(a.FeatureCol, QString::number(o.col));
    typeInto(a.feature_class, o.cls);
    click(a.Apply);
    processEvents();
    ASSERT_TRUE(messages().isEmpty()) << o.row << "," << o.col;
  }
  QFile file(shapes);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  for (const Object& o : objects)
    EXPECT_TRUE(written.contains(QString("\r\norig %1 %2 %3 %4\r\n")
                                     .arg(o.row).arg(o.col).arg(o.side * o.side).arg(o.cls).toUtf8()))
        << o.row << "," << o.col;
  a.Unload();

  // The classification dialog was loaded with the main window's first
  // Analysis item, before the file was written: the user opens it.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisPatternClassification")));
  processEvents();
  auto& d = ::frmAnalysisPatternClassification();
  // The dialog's lists were filled before shapes.txt existed, so both sets are taken with the Open
  // buttons.
  for (QPushButton* open : {d.Command1, d.Command2}) {
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(shapes, 1));
    click(open);
  }
  EXPECT_EQ(d.TrainingFilePath, shapes);
  EXPECT_EQ(d.TestFilePath, shapes);
  // Nothing was changed, so the design options remain: nearest neighbour without normalisation.
  ASSERT_TRUE(d.Option1->isChecked());  // nearest neighbour, no normalisation
  ASSERT_TRUE(d.Option15->isChecked());
  typeOutput(d, "shapes_result");
  clearShown();
  click(d.Apply);
  processEvents();
  EXPECT_TRUE(messages().isEmpty());
  const QString out = shown();
  ASSERT_FALSE(out.isNull());
  for (const Object& o : objects)
    EXPECT_TRUE(out.contains(QString(" %1 %2: %3  (given: %3)").arg(o.row).arg(o.col).arg(o.cls))) << o.row;
  EXPECT_TRUE(out.contains("Correctly classified: 8 of 8"));
}

// The server's classifiers receive each value of the call in its place (the
// server's console shows a K of 1 for the two classifiers without one).
TEST_F(PatternClassification, TheServerClassifiersReceiveTheCallAsMade) {
  ConsoleRecorder console;
  struct Case {
    ClassifierCall::Method method;
    const char* name;
    const char* args;
  };
  // Arguments run: test, training and output file, normalization, measure, then K for K-NN only,
  // then s_min, s_max, softmax r and Minkowski r.
  const Case cases[] = {
      {ClassifierCall::NearestNeighbor, "NearestNeighborClassify",
       R"("t", "r", "o", 4, 3, 0.25, 2, 1.5, 5)"},
      {ClassifierCall::KNearestNeighbor, "KNearestNeighborClassify",
       R"("t", "r", "o", 4, 3, 7, 0.25, 2, 1.5, 5)"},
      {ClassifierCall::NearestCentroid, "NearestCentroidClassify",
       R"("t", "r", "o", 4, 3, 0.25, 2, 1.5, 5)"},
  };
  for (const Case& c : cases) {
    ClassifierCall call;
    call.method = c.method;
    call.testFile = "t";
    call.trainingFile = "r";
    call.outputFile = "o";
    call.normalization = 4;
    call.measure = 3;
    call.K = 7;
    call.sMin = 0.25f;
    call.sMax = 2;
    call.softmaxR = 1.5f;
    call.minkowskiR = 5;
    // The files "t", "r" and "o" do not exist, so the run answers 7, the status of "Can't open,
    // read or create file".
    EXPECT_EQ(forms::serverClassifier(call), 7);  // no such files
    EXPECT_EQ(console.calls(c.name), QStringList{c.args});
  }
}

// Every call the dialog makes, with each classifier, each normalisation and
// each measure, is one the catalogue admits as the console shows it: one
// argument a parameter and each in its range, so qeltop replays it as shown
// (a softmax r of -1 goes with every normalisation but softmax).
TEST_F(PatternClassification, EveryCallReplaysWithQeltopAsTheConsoleShowsIt) {
  ConsoleRecorder console;
  auto& d = ready();
  // The server's classifier, wrapped so each call is also recorded.
  d.classifier = [this](ClassifierCall& c) {
    calls_.push_back(c);
    return forms::serverClassifier(c);
  };
  QRadioButton* const methods[] = {d.Option1, d.Option2, d.Option3};
  QRadioButton* const norms[] = {d.Option15, d.Option4, d.Option5, d.Option6, d.Option13, d.Option14};
  QRadioButton* const measures[] = {d.Option7, d.Option8, d.Option9, d.Option10, d.Option11, d.Option12};
  int replayed = 0;
  for (QRadioButton* method : methods)
    for (QRadioButton* norm : norms)
      for (QRadioButton* measure : measures) {
        clickOption(method);
        clickOption(norm);
        clickOption(measure);
        QFile::remove(d.OutputFilePath);
        clickShown(d.Apply);
        clearShown();
        messages();
        // take() answers the console lines since the last take and clears them, so each Apply's
        // lines are checked once. Lines whose name the catalogue does not know are skipped.
        for (const QString& text : console.take().split('\n', Qt::SkipEmptyParts)) {
          const QString name = text.left(text.indexOf('('));
          const qelt::OpInfo* op = qelt::findOp(name.toStdString());
          if (!op) continue;
          std::vector<std::string> args;
          for (QString a : ConsoleRecorder::callsIn(QStringList{text}, name).value(0).split(", ")) {
            // Quoted file names are unquoted, as the catalogue's range check expects plain values.
            if (a.startsWith('"') && a.endsWith('"')) a = a.mid(1, a.size() - 2);
            args.push_back(a.toStdString());
          }
          const std::string where = text.toStdString();
          // One console argument for each catalogue parameter, each within that parameter's range.
          ASSERT_EQ(args.size(), op->params.size()) << where;
          EXPECT_NO_THROW(qelt::reg::checkRanges(*op, args, nullptr)) << where;
          ++replayed;
        }
      }
  // 3 classifiers x 6 normalisations x 6 measures = 108 catalogued lines over all runs.
  EXPECT_EQ(replayed, 3 * 6 * 6);
}

// The user opens the dialog from the menu in a main window of 1600 px and
// drags it right by its caption, so that neither strip beside it holds the
// result window at its design width: after an Apply the result window lies
// whole inside the workspace, clear of the dialog, as narrow as its strip.
TEST_F(PatternClassification, TheResultWindowFitsTheStripBesideADialogMovedRight) {
  forms::frmMain& m = shownMain();
  m.setGeometry(QRect(0, 0, 1600, 1000));
  processEvents();
  write(folder() + "test.txt", featureText({{"5", "a"}}));
  write(folder() + "train.txt", featureText({{"5", "a"}, {"9", "b"}}));
  ASSERT_TRUE(chooseFromMenuBar(m, m.control("mnuAnalysisPatternClassification")));
  auto* opened = forms::loadedForm<forms::frmAnalysisPatternClassification>();
  ASSERT_TRUE(opened && opened->isVisible());
  auto& d = *opened;
  QWidget* area = m.Workspace->viewport();
  const QRect room = area->rect();
  // The result window's design width; the drag below leaves less than this on either side of the
  // dialog.
  const int designWidth = platform::formSize(9630, 6900).width();
  // The dialog's left edge at each of these parts of the room it leaves
  // free.
  int run = 0;
  for (double share : {0.0, 0.25, 0.9, 1.0}) {
    SCOPED_TRACE(share);
    // The left edge at `share` of the free width. For example, with 1000 px free, 0.25 puts it at
    // 250; 0 and 1 press it against either side of the workspace.
    const int left = static_cast<int>((room.width() - d.width()) * share);
    // A drag on the caption: pressed, moved with the button held, released.
    const QPoint grip(d.width() / 2, d.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &d) / 2);
    clickCaption(&d);
    // The grip is moved by exactly the offset that takes the dialog to (left, 0).
    const QPoint to = grip + QPoint(left - d.x(), -d.y());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), d.mapToGlobal(QPointF(grip)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &press);
    // The move carries no button of its own, but the left button is held, as in a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), d.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), d.mapToGlobal(QPointF(grip)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &release);
    processEvents();
    ASSERT_EQ(d.pos(), QPoint(left, 0));
    // Neither strip beside the dialog holds the result window whole.
    ASSERT_LT(std::max(d.x(), room.width() - d.geometry().right() - 1), designWidth);
    // ready() gives back the same loaded form, so the drag did not reload it; it writes the set
    // files and chooses the entries again.
    ASSERT_EQ(&ready(), opened);
    // A new output name for each run, so Apply never meets an existing file.
    typeOutput(d, QStringLiteral("moved%1").arg(++run));
    clickShown(d.Apply);
    ASSERT_EQ(shown(), "classified\r\n") << messages().join(" / ").toStdString();
    auto* result = forms::loadedForm<forms::frmFeatureResult>();
    const QRect r = result->geometry();
    EXPECT_TRUE(room.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                                  << room.width() << "x" << room.height();
    // The window lies inside the workspace and clear of the dialog, so it must be narrower than
    // its design width.
    EXPECT_FALSE(r.intersects(d.geometry()));
    // What the window shows follows its size: the text box with its scroll
    // bars, and OK, lie whole inside it.
    for (QWidget* w : {static_cast<QWidget*>(result->FeatureString), static_cast<QWidget*>(result->OK)}) {
      // The text box and OK must follow the narrowed window and lie whole inside it.
      const QRect in(w->mapTo(result, QPoint(0, 0)), w->size());
      EXPECT_TRUE(result->rect().contains(in)) << w->metaObject()->className() << " at " << in.x() << "," << in.y()
                                               << " " << in.width() << "x" << in.height() << " in "
                                               << r.width() << "x" << r.height();
    }
    result->hide();
  }
}

}  // namespace
