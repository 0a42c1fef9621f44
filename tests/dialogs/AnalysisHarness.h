// Shared by the analysis dialog's tests: the dialog on a real main window,
// photographs opened into the queue, the message boxes shown.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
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
  // Sets an editable list's text as typed.
  static void type(QComboBox* list, const QString& t) { common::setListText(list, t); }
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

}  // namespace qelt::test
