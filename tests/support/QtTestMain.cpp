// The main of every Qt test program: a QApplication on the offscreen
// platform, the C locale, fresh platform fakes before each test, and a failed
// test for any modal window that a test opens (it is closed at once, so that
// the test goes on instead of waiting) or leaves open.
#include <clocale>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/Fakes.h"
#include "tests/support/QtTestSupport.h"

namespace qelt::test {

namespace {
int g_modalAllowed = 0;
}

ModalWindowsAllowed::ModalWindowsAllowed() { ++g_modalAllowed; }
ModalWindowsAllowed::~ModalWindowsAllowed() { --g_modalAllowed; }

void processEvents() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<QWidget*> openModalWindows() {
  QList<QWidget*> out;
  if (QWidget* top = QApplication::activeModalWidget()) out << top;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isModal() && !out.contains(w)) out << w;
  }
  return out;
}

namespace {

QString describe(QWidget* w) {
  QString name = w->windowTitle();
  if (name.isEmpty()) name = w->objectName();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

void closeWindow(QWidget* w) {
  if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->reject();
  else w->close();
}

// Sees every window being shown; a modal one during a test is a failure and
// is closed as soon as its event loop runs.
class ModalWatch : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Show && obj->isWidgetType() && g_modalAllowed == 0) {
      auto* w = static_cast<QWidget*>(obj);
      if (w->isWindow() && w->isModal()) {
        ADD_FAILURE() << "a test opened the modal window " << describe(w).toStdString()
                      << "; tests answer through the platform fakes";
        QPointer<QWidget> guard(w);
        QTimer::singleShot(0, w, [guard] {
          if (guard && guard->isVisible()) closeWindow(guard);
        });
      }
    }
    return false;
  }
};

class PlatformListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { platform::installFakePlatform(); }
  void OnTestEnd(const testing::TestInfo&) override {
    processEvents();
    const QList<QWidget*> open = openModalWindows();
    for (QWidget* w : open) {
      if (g_modalAllowed == 0) {
        ADD_FAILURE() << "the test left the modal window " << describe(w).toStdString() << " open";
      }
      closeWindow(w);
    }
    if (!open.isEmpty()) processEvents();
  }
};

}  // namespace
}  // namespace qelt::test

int main(int argc, char** argv) {
  // Offscreen unless a run asks for a real display (pictures of the forms).
  qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("QELT_TEST_PLATFORM")
                                 ? QByteArray("offscreen")
                                 : qgetenv("QELT_TEST_PLATFORM"));
  std::setlocale(LC_ALL, "C");
  QStandardPaths::setTestModeEnabled(true);
  // Qt wants a private runtime folder; CI and containers often have none.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qeltbench"));
    QApplication::setOrganizationName(QStringLiteral("Qeltbench"));
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");  // QApplication may have taken the user's locale
    testing::InitGoogleTest(&argc, argv);
    qelt::test::ModalWatch watch;
    app.installEventFilter(&watch);
    // Appended after the result printer, so its end-of-test check runs
    // before the printer reports the test (end events go in reverse order).
    testing::UnitTest::GetInstance()->listeners().Append(new qelt::test::PlatformListener);
    platform::installFakePlatform();
    status = RUN_ALL_TESTS();
    app.removeEventFilter(&watch);
    // The services hold Qt objects: they go while the application exists.
    platform::uninstallAll();
  }
  return status;
}
