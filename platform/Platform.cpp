/*
 * Keeps one owned service of each kind in a single registry. Each is made as the Qt default on
 * first access unless one was installed, is replaced by install, and is destroyed by uninstallAll.
 * The file also turns SIGINT, SIGTERM and SIGHUP into an orderly exit: the handler only writes one
 * byte to a socket pair, and a QSocketNotifier on the other end wakes the event loop, which runs
 * the termination step and then exits with status 0.
 */
#include "platform/Platform.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace platform {

namespace {

// One slot per service kind; an empty slot means none was installed.
struct Registry {
  std::unique_ptr<MessageBoxService> messageBox;
  std::unique_ptr<FileDialogService> fileDialogs;
  std::unique_ptr<PrintService> printing;
  std::unique_ptr<ColorDialogService> colorDialog;
  std::unique_ptr<HelpViewer> helpViewer;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ProgramLauncher> launcher;
  std::unique_ptr<TimerSource> timers;
  std::unique_ptr<TempFolder> tempFolder;
};

// Never destroyed by the runtime: the services must go while the Qt
// application still exists, through uninstallAll().
Registry& reg() {
  static Registry* r = new Registry;
  return *r;
}

// Real must derive from Base and be default-constructible; an installed service is returned as it
// is.
template <typename Real, typename Base>
Base& orMake(std::unique_ptr<Base>& slot) {
  if (!slot) slot = std::make_unique<Real>();
  return *slot;
}

}  // namespace

MessageBoxService& messageBox() { return orMake<QtMessageBox>(reg().messageBox); }
FileDialogService& fileDialogs() { return orMake<QtFileDialogs>(reg().fileDialogs); }
PrintService& printing() { return orMake<QtPrintService>(reg().printing); }
ColorDialogService& colorDialog() { return orMake<QtColorDialog>(reg().colorDialog); }
HelpViewer& helpViewer() { return orMake<QtHelpViewer>(reg().helpViewer); }
SettingsStore& settings() { return orMake<QtSettingsStore>(reg().settings); }
ProgramLauncher& launcher() { return orMake<QtProgramLauncher>(reg().launcher); }
TimerSource& timers() { return orMake<QtTimerSource>(reg().timers); }
TempFolder& tempFolder() { return orMake<PrivateTempFolder>(reg().tempFolder); }

void install(std::unique_ptr<MessageBoxService> s) { reg().messageBox = std::move(s); }
void install(std::unique_ptr<FileDialogService> s) { reg().fileDialogs = std::move(s); }
void install(std::unique_ptr<PrintService> s) { reg().printing = std::move(s); }
void install(std::unique_ptr<ColorDialogService> s) { reg().colorDialog = std::move(s); }
void install(std::unique_ptr<HelpViewer> s) { reg().helpViewer = std::move(s); }
void install(std::unique_ptr<SettingsStore> s) { reg().settings = std::move(s); }
void install(std::unique_ptr<ProgramLauncher> s) { reg().launcher = std::move(s); }
void install(std::unique_ptr<TimerSource> s) { reg().timers = std::move(s); }
void install(std::unique_ptr<TempFolder> s) { reg().tempFolder = std::move(s); }

void installQtPlatform() {
  install(std::make_unique<QtMessageBox>());
  install(std::make_unique<QtFileDialogs>());
  install(std::make_unique<QtPrintService>());
  install(std::make_unique<QtColorDialog>());
  install(std::make_unique<QtHelpViewer>());
  install(std::make_unique<QtSettingsStore>());
  install(std::make_unique<QtProgramLauncher>());
  install(std::make_unique<QtTimerSource>());
  install(std::make_unique<PrivateTempFolder>());
}

// Move-assigning an empty registry resets each slot in declaration order, so the message box
// service goes first and the temporary folder last.
void uninstallAll() { reg() = Registry{}; }

namespace {
// Index 0 is written by the signal handler, index 1 is watched and read by the notifier; -1 means
// not set up yet.
int g_signalPipe[2] = {-1, -1};

std::function<void()>& terminationStep() {
  static std::function<void()> step;
  return step;
}

void onTerminationSignal(int) {
  char byte = 1;
  // Only async-signal-safe work here: the event loop reads the byte.
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}
}  // namespace

void setTerminationStep(std::function<void()> step) { terminationStep() = std::move(step); }

void quitOnTerminationSignals() {
  if (!QCoreApplication::instance() || g_signalPipe[0] >= 0) return;
  // SOCK_CLOEXEC keeps both ends out of programs started later; on failure no handler is installed
  // and the signals keep their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  // Parented to the application, so it is destroyed with it.
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[1], &byte, 1);
    // The step is copied before it runs, so a step that calls setTerminationStep does not destroy
    // itself while running.
    if (const std::function<void()> step = terminationStep()) {
      try {
        step();
      } catch (...) {
        // The program ends all the same.
      }
    }
    QCoreApplication::exit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace platform
