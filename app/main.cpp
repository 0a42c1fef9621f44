#include <clocale>

#include <QApplication>
#include <QLocale>

#include "mainwindow/frmMain.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Qeltbench"));
  QApplication::setOrganizationName(QStringLiteral("Qeltbench"));
  // Number texts are read and written in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  // The Qt platform services and the private temporary folder, removed at exit.
  platform::QtPlatformSession platformSession;

  // The start-up form: the bridge and the raw server, then the window's load.
  installMainWindowLoader();
  // Ended by a termination signal: the main window's close steps run without
  // the quit question, then the event loop ends.
  platform::setTerminationStep(closeMainWindowOnTermination);
  frmMain().show();
  const int status = app.exec();
  // Whatever ended the loop, a main window still loaded closes in order.
  closeMainWindowOnTermination();
  return status;
}
