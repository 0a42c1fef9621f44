// Shared by the analysis dialog's tests: the dialog on a real main window,
// photographs opened into the queue, the message boxes shown.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QByteArray>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "mainwindow/FileListTree.h"
#include "server/Store.h"
#include "viewer/ImageQueue.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "tests/support/ImageCompare.h"
#include "viewer/frmViewer.h"

namespace qelt::test {

class AnalysisTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    fakes().messageBox->shown.clear();
  }
  void TearDown() override {
    if (forms::loadedForm<forms::frmAnalysis>()) forms::loadedForm<forms::frmAnalysis>()->Unload();
    MainWindowTest::TearDown();
  }
  static forms::frmAnalysis& analysis() { return ::frmAnalysis(); }
  // The texts of the message boxes shown since the last call.
  static QStringList shownTexts() {
    QStringList t = fakes().messageBox->texts();
    fakes().messageBox->shown.clear();
    return t;
  }
  // Reads a photograph and queues it under its file name.
  static int32_t openPhotograph(forms::frmMain& m, const char* file) {
    const int32_t h = readPhotograph(file);
    m.AddImage2Queue(h, QString::fromLatin1(file), -1);
    processEvents();
    return h;
  }
  // Closes every viewer from slot `keep` on.
  static void closeAllBut(forms::frmMain&, size_t keep) {
    for (size_t i = keep; i < ImageQueue.size(); ++i)
      if (forms::frmViewer* v = viewerAt(static_cast<int>(i))) v->closeWithoutQuestion();
    processEvents();
  }
  // The user types `t` into the editable list `list` over what it holds.
  static void type(QComboBox* list, const QString& t) { typeInto(list, t); }
  // The user types `t` into the text box `box` over what it holds.
  static void type(QLineEdit* box, const QString& t) { typeInto(box, t); }
  // The user moves the list `list` to entry `i` (or the entry that reads
  // `t`) with the arrow keys, or from the drop-down where it shows a typed
  // text over that entry.
  static void pick(QComboBox* list, int i) { pickEntry(list, i); }
  static void pick(QComboBox* list, const QString& t) { pickEntry(list, t); }
  // The user chooses entry `i` of the list `list` with the mouse.
  static void choose(QComboBox* list, int i) {
    EXPECT_TRUE(chooseListEntry(list, i)) << list->objectName().toStdString() << " " << i;
  }
  // The user opens the dialog at the tab of the Analysis menu's item
  // `item` ("mnuAnalysisGeometry", ...).
  static void openAt(const char* item) {
    forms::frmMain& m = shownMain();
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(item))) << item;
    ASSERT_TRUE(analysis().isVisible());
  }
  // The user makes the image the file list shows as `text` current: a click
  // on its node there, then a click back into the dialog (which reads the
  // queue again).
  static void makeCurrent(const QString& text) {
    forms::frmMain& m = ::frmMain();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
      if (forms::FileListTree::text(m.FileListTreeView->node(i)) == text) node = m.FileListTreeView->node(i);
    ASSERT_NE(node, nullptr) << text.toStdString();
    m.FileListTreeView->scrollToItem(node);
    click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(node).center());
    processEvents();
    ASSERT_EQ(m.GetCurrentImageString(), text);
    clickCaption(&analysis());
  }
  // The same for the image the file list shows last.
  static void makeLastCurrent() {
    forms::frmMain& m = ::frmMain();
    makeCurrent(forms::FileListTree::text(m.FileListTreeView->node(m.FileListTreeView->nodeCount() - 1)));
  }
  // Clicks the Apply button, as the user applies, and answers the images
  // queued by it, in order.
  static std::vector<int32_t> clickedApply(forms::frmAnalysis& a) {
    return queuedBy([&a] { clickShown(a.Apply); });
  }
  // Runs `action` and answers the images it queued, in order.
  static std::vector<int32_t> queuedBy(const std::function<void()>& action) {
    std::vector<int32_t> before;
    for (const auto& e : ImageQueue) before.push_back(e.Free ? 0 : e.Image);
    action();
    processEvents();
    std::vector<int32_t> out;
    for (size_t i = 0; i < ImageQueue.size(); ++i)
      if (!ImageQueue[i].Free && (i >= before.size() || before[i] != ImageQueue[i].Image))
        out.push_back(ImageQueue[i].Image);
    return out;
  }
  // The server image queued last.
  static int32_t lastQueued() {
    for (size_t i = ImageQueue.size(); i-- > 0;)
      if (!ImageQueue[i].Free) return ImageQueue[i].Image;
    return 0;
  }
};

// The tests of the feature files: QeltbenchHOME at a folder of the test's
// own, with its feature folder.
class FeatureFolderTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    hadHome_ = qEnvironmentVariableIsSet("QeltbenchHOME");
    oldHome_ = qgetenv("QeltbenchHOME");
    qputenv("QeltbenchHOME", home_.path().toUtf8());
    ASSERT_TRUE(QDir(home_.path()).mkpath("bin/feature"));
    shownMain();
  }
  void TearDown() override {
    AnalysisTest::TearDown();
    if (hadHome_) qputenv("QeltbenchHOME", oldHome_);
    else qunsetenv("QeltbenchHOME");
  }
  // The feature folder, ending in "/".
  QString folder() const { return home_.path() + "/bin/feature/"; }

  QTemporaryDir home_;

 private:
  bool hadHome_ = false;
  QByteArray oldHome_;
};

}  // namespace qelt::test
