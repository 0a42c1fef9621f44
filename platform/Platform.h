// The registry of platform services. The program installs the Qt ones at
// start (QtPlatformSession); the test main installs the fakes (Fakes.h) before
// each test. Code reaches a service only through these accessors.
#pragma once

#include <functional>
#include <memory>

#include "platform/ColorDialog.h"
#include "platform/FileDialogs.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/PrintService.h"
#include "platform/ProgramLauncher.h"
#include "platform/SettingsStore.h"
#include "platform/TempFolder.h"
#include "platform/TimerSource.h"

namespace platform {

// The installed services. A service nobody installed is the Qt one, made on
// first use.
MessageBoxService& messageBox();
FileDialogService& fileDialogs();
PrintService& printing();
ColorDialogService& colorDialog();
HelpViewer& helpViewer();
SettingsStore& settings();
ProgramLauncher& launcher();
TimerSource& timers();
TempFolder& tempFolder();

// Each replaces the installed service of its kind (the old one is destroyed).
void install(std::unique_ptr<MessageBoxService> s);
void install(std::unique_ptr<FileDialogService> s);
void install(std::unique_ptr<PrintService> s);
void install(std::unique_ptr<ColorDialogService> s);
void install(std::unique_ptr<HelpViewer> s);
void install(std::unique_ptr<SettingsStore> s);
void install(std::unique_ptr<ProgramLauncher> s);
void install(std::unique_ptr<TimerSource> s);
void install(std::unique_ptr<TempFolder> s);

// Installs every Qt service and makes the private temporary folder.
void installQtPlatform();
// Destroys every installed service; the private temporary folder goes.
void uninstallAll();

// Makes SIGINT, SIGTERM and SIGHUP end the program in order instead of
// killing the process: the termination step runs, then every Qt event loop
// ends (QCoreApplication::exit, which no window can refuse, unlike quit,
// which first asks each window to close), and the program's exit steps run.
// Needs a QCoreApplication; does nothing the second time.
void quitOnTerminationSignals();
// The step a termination signal runs before the event loops end (the main
// window closes without its quit question); replaces an earlier one, an
// empty function runs none.
void setTerminationStep(std::function<void()> step);

// For main(), after the QApplication: the Qt services for the program's
// lifetime, the temporary folder removed at exit, also when the program is
// ended by a termination signal.
class QtPlatformSession {
 public:
  QtPlatformSession() {
    installQtPlatform();
    quitOnTerminationSignals();
  }
  ~QtPlatformSession() { uninstallAll(); }
  QtPlatformSession(const QtPlatformSession&) = delete;
  QtPlatformSession& operator=(const QtPlatformSession&) = delete;
};

}  // namespace platform
