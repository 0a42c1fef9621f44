#include <clocale>

#include <QApplication>
#include <QLocale>
#include <QMainWindow>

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

  QMainWindow w;
  w.setWindowTitle("Qeltbench for Windows");
  w.show();
  return app.exec();
}
