// Shared by the Utilities dialog's operation tests: the dialog on a real main
// window, images queued as files, the server's console as the record of the
// calls made, and the message boxes shown.
#pragma once

#include <ostream>

#include <QString>
#include <QStringList>

#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmUtilities.h"
#include "platform/WaitCursor.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "viewer/ImageQueue.h"
#include "viewer/frmViewer.h"

namespace forms {
// An operation in a test's trace: its title.
inline std::ostream& operator<<(std::ostream& out, UtilitiesOp operation) {
  for (const OperationRow& row : utilitiesMenuRows())
    if (row.code == operation) return out << row.caption.toStdString();
  return out << "operation " << static_cast<int>(operation);
}
}  // namespace forms

namespace qelt::test {

using Op = forms::UtilitiesOp;

class UtilitiesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    main = &shownMain();
  }
  void TearDown() override {
    if (forms::loadedForm<forms::frmUtilities>()) forms::loadedForm<forms::frmUtilities>()->Unload();
    MainWindowTest::TearDown();
  }

  // The user right-clicks the workspace's background and chooses the
  // operation from the Utilities popup: its group, then its item (which runs
  // its twin on the menu bar).
  void chooseOperation(forms::UtilitiesOp operation) {
    QAction* item = nullptr;
    for (const forms::OperationRow& row : forms::utilitiesMenuRows())
      if (row.code == operation) item = main->control("pop" + row.menu.name);
    ASSERT_NE(item, nullptr) << operation;
    choosePopupItem(item);
  }
  // The same by the captions the user reads: the popup's group, then its item.
  void chooseOperation(const QString& group, const QString& caption) {
    QAction* item = nullptr;
    for (QAction* g : main->popmnuUtilities->actions())
      if (g->menu() && g->text() == group)
        for (QAction* a : g->menu()->actions())
          if (a->text() == caption) item = a;
    ASSERT_NE(item, nullptr) << group.toStdString() << " > " << caption.toStdString();
    choosePopupItem(item);
  }
  void choosePopupItem(QAction* item) {
    QWidget* area = main->Workspace->viewport();
    rightClick(area, QPoint(area->width() - 4, area->height() - 4));
    ASSERT_TRUE(chooseMenuItem(main->popmnuUtilities, item)) << item->text().toStdString();
  }
  // The user clicks into the dialog from the current image's viewer (from
  // the dialog itself, first into that viewer): the dialog becomes the
  // active window anew and reads the queue.
  void activate(forms::frmUtilities& u) {
    ASSERT_TRUE(u.isVisible());
    if (main->Workspace->activeSubWindow() == &u) {
      forms::frmViewer* v = main->viewerAt(main->GetCurrentViewerIndex());
      ASSERT_NE(v, nullptr) << "no other window to click into";
      focusOn(v);
      ASSERT_EQ(main->Workspace->activeSubWindow(), v);
    }
    ASSERT_TRUE(focusOn(&u));
    ASSERT_EQ(main->Workspace->activeSubWindow(), &u);
  }
  // The dialog, opened at an operation chosen from the Utilities popup.
  forms::frmUtilities& dialog(forms::UtilitiesOp operation) {
    chooseOperation(operation);
    return ::frmUtilities();
  }
  // Queues an image as a file and makes it current; answers its slot.
  int queue(int32_t image, const QString& name) {
    main->AddImage2Queue(image, name, -1);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey(name));
    processEvents();
    return LastQueueIndex;
  }
  // Queues a photograph as its file and makes it current; answers its slot.
  int queuePhoto(const char* file) { return queue(readPhotograph(file), file); }
  static int32_t imageOf(int slot) { return ImageQueue.at(static_cast<size_t>(slot)).Image; }
  // The user types `t` into the editable list `c` over what it holds (the
  // text has no position, even one that reads as an entry's).
  static void type(QComboBox* c, const QString& t) { typeInto(c, t); }
  // The user moves the list to the entry that reads `t` with the arrow keys;
  // where the list shows a typed text over that entry, the keys stay there
  // and the user chooses it from the drop-down.
  static void pick(QComboBox* c, const QString& t) { pickEntry(c, t); }
  // The texts of the boxes shown since the last call.
  static QStringList shown() {
    QStringList t = fakes().messageBox->texts();
    fakes().messageBox->shown.clear();
    return t;
  }
  // Applies; answers the images it queued, in order.
  std::vector<forms::QueuedImage> apply(forms::frmUtilities& u) {
    const std::vector<forms::QueuedImage> before = main->queuedImages();
    clickShown(u.OK);
    processEvents();
    EXPECT_FALSE(platform::WaitCursor::showing());
    std::vector<forms::QueuedImage> out;
    for (const forms::QueuedImage& q : main->queuedImages()) {
      bool old = false;
      for (const forms::QueuedImage& b : before) old = old || (b.index == q.index && b.handle == q.handle);
      if (!old) out.push_back(q);
    }
    return out;
  }

  forms::frmMain* main = nullptr;
};

}  // namespace qelt::test
