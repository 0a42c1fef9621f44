// Shared by the Utilities dialog's operation tests: the dialog on a real main
// window, images queued as files, the server's console as the record of the
// calls made, and the message boxes shown.
#pragma once

#include <QString>
#include <QStringList>

#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmUtilities.h"
#include "platform/WaitCursor.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "viewer/ImageQueue.h"
#include "viewer/frmViewer.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qelt::test {

// The server's console while it lives: one line per operation,
// "Name(arg, arg, ...)".
class CallRecord {
 public:
  CallRecord() {
    qelt::Console::instance().take();
    qelt::Console::instance().start();
  }
  ~CallRecord() { qelt::Console::instance().stop(); }
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // Forgets what was recorded so far.
  void clear() {
    qelt::Console::instance().take();
    text_.clear();
  }
  // The argument lists of the calls of `name`, in order ("a, b, c").
  QStringList calls(const char* name) {
    // Each take starts a new line.
    const QString more = QString::fromStdString(qelt::Console::instance().take());
    if (!more.isEmpty()) text_ += (text_.isEmpty() ? "" : "\n") + more;
    QStringList out;
    const QString prefix = QString::fromLatin1(name) + "(";
    for (const QString& line : text_.split('\n'))
      if (line.startsWith(prefix)) out << line.mid(prefix.size()).chopped(1);
    return out;
  }
  // The arguments after the first (the image), of every call of `name`.
  QStringList after(const char* name) {
    QStringList out;
    for (const QString& a : calls(name)) out << a.section(", ", 1);
    return out;
  }

 private:
  QString text_;
};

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

  forms::frmUtilities& dialog(const char* selector) {
    forms::frmUtilities& u = ::frmUtilities();
    u.show();
    EXPECT_TRUE(u.runSelector(selector));
    return u;
  }
  // Queues an image as a file and makes it current; answers its slot.
  int queue(int32_t image, const QString& name) {
    main->AddImage2Queue(image, name, -1);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey(name));
    processEvents();
    return LastQueueIndex;
  }
  int queuePhoto(const char* file) {
    const int32_t h = ImagingOp().Read_Image(std::string(QELT_IMAGES_DIR) + "/" + file);
    EXPECT_NE(h, 0) << file;
    return queue(h, file);
  }
  static int32_t imageOf(int slot) { return ImageQueue.at(static_cast<size_t>(slot)).Image; }
  // Sets an editable list's text as typed (no position unless it is the
  // chosen entry's text).
  static void type(QComboBox* c, const QString& t) { common::setListText(c, t); }
  static void choose(QComboBox* c, const QString& t) { common::setListIndex(c, c->findText(t)); }
  // The texts of the boxes shown since the last call.
  static QStringList shown() {
    QStringList t = fakes().messageBox->texts();
    fakes().messageBox->shown.clear();
    return t;
  }
  // Applies; answers the images it queued, in order.
  std::vector<forms::QueuedImage> apply(forms::frmUtilities& u) {
    const std::vector<forms::QueuedImage> before = main->queuedImages();
    u.OK_Click();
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
