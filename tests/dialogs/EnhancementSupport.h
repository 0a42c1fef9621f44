// Shared by the enhancement dialog tests: the dialog on a fresh main window,
// images queued as opened files, the server's console lines, and Apply.
#pragma once

#include <QAction>
#include <QDir>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include "common/SetAndNotify.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "tests/mainwindow/Harness.h"

namespace qelt::test {

class EnhancementTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    main_ = &shownMain();
    ImagingOp().Set_Console();
    ImagingOp().QELT_OUTPUT();
  }
  void TearDown() override {
    ImagingOp().Close_Console();
    MainWindowTest::TearDown();
  }

  forms::frmMain& main() { return *main_; }
  forms::frmEnhancement& dialog() { return ::frmEnhancement(); }

  // A photograph queued as an opened file ("camera.pgm"); answers its handle.
  int32_t openPhoto(const QString& file) {
    const int32_t h = readPhotograph(file.toStdString());
    main().AddImage2Queue(h, file, -1);
    return h;
  }
  // A small gray image queued as a result ("<name><slot>").
  int32_t queueGray(int rows, int cols, const QString& name = "img") {
    const int32_t h = storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 256; });
    main().AddImage2Queue(h, name, 0);
    return h;
  }

  // The user opens tab `tab` (from 1: Histograms, Pseudocolor, Sharpening,
  // Smoothing) with its item of the "Enhancement" menu: the dialog shows, on
  // that tab.
  void openTab(int tab) {
    static const char* const kItems[] = {"mnuEnhanceHistograms", "mnuEnhancePseudocolor", "mnuEnhanceSharpening",
                                         "mnuEnhanceSmoothing"};
    chooseItem(kItems[tab - 1]);
    ASSERT_TRUE(dialog().isVisible());
    ASSERT_EQ(dialog().EnhancementTabStrip->currentIndex(), tab - 1);
  }
  // Chooses operation n as the user does: its tab opened from the menu, a
  // click on its option.
  void choose(int n) {
    const int tab = n <= 12 ? 1 : (n <= 15 || n == 33) ? 2 : n <= 24 ? 3 : 4;
    openTab(tab);
    clickOption(dialog().CommandOptions[n]);
    ASSERT_EQ(dialog().Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(n));
  }
  // The user chooses entry `i` of the list `box` with the mouse.
  static void pick(QComboBox* box, int i) {
    ASSERT_TRUE(chooseListEntry(box, i)) << box->objectName().toStdString() << " " << i;
  }

  // Chooses the main window's menu item `name` from the menu bar with the
  // mouse.
  void chooseItem(const char* name) {
    QAction* item = main().control(name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_TRUE(chooseMenuItem(main().menuBar(), item)) << name;
  }
  // A click on a button of the dialog (or of another form) as the user gives
  // it, its form up.
  static void clickButton(QPushButton* button) {
    for (QWidget* w = button; w; w = w->parentWidget())
      if (auto* form = qobject_cast<QMdiSubWindow*>(w)) {
        form->show();
        break;
      }
    clickShown(button);
  }
  // Clicks Reset.
  void reset() { clickButton(dialog().btnReset); }
  // Clicks Apply; answers the server's console lines it made.
  QStringList apply() {
    ImagingOp().QELT_OUTPUT();
    clickButton(dialog().OK);
    return QString::fromStdString(ImagingOp().QELT_OUTPUT()).split('\n', Qt::SkipEmptyParts);
  }
  // The console line of `function` among `lines` (empty when none).
  static QString line(const QStringList& lines, const QString& function) {
    for (const QString& l : lines)
      if (l.startsWith(function + "(")) return l;
    return QString();
  }
  // The arguments of that line after the image handle, as texts.
  static QStringList arguments(const QStringList& lines, const QString& function) {
    QString l = line(lines, function);
    if (l.isEmpty()) return {QStringLiteral("<no call>")};
    l = l.mid(function.size() + 1);
    l.chop(l.size() - l.lastIndexOf(')'));
    QStringList args = l.split(", ");
    args.removeFirst();
    return args;
  }
  static QStringList shown() { return fakes().messageBox->texts(); }

  // The queued image names, in queue order.
  QStringList queuedNames() {
    QStringList names;
    for (const auto& q : main().queuedImages()) names << q.caption;
    return names;
  }
  int32_t queuedHandle(const QString& name) {
    for (const auto& q : main().queuedImages())
      if (q.caption == name) return q.handle;
    return 0;
  }
  // The queue slot of the image named `name` (its viewer's), -1 if none.
  int queuedSlot(const QString& name) {
    for (const auto& q : main().queuedImages())
      if (q.caption == name) return q.index;
    return -1;
  }
  static cv::Mat band(int32_t h, int b = 0) { return stored(h)->bands.at(b).clone(); }

  forms::frmMain* main_ = nullptr;
};

}  // namespace qelt::test
