// Fakes of the platform services for tests: they answer from a script,
// record what was asked, and never show a window or wait.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// Answers from `answers` in order; with the script used up, the box's default
// button (its first). Records every box shown.
class FakeMessageBox final : public MessageBoxService {
 public:
  MsgAnswer show(const MessageBoxRequest& request) override;
  std::deque<MsgAnswer> answers;
  std::vector<MessageBoxRequest> shown;
  // The texts of the boxes shown, in order.
  QStringList texts() const;
};

// Answers from `answers` in order; with the script used up, cancelled.
class FakeFileDialogs final : public FileDialogService {
 public:
  enum class Kind { Open, Save };
  FileDialogResult open(const FileDialogRequest& request) override;
  FileDialogResult save(const FileDialogRequest& request) override;
  std::deque<FileDialogResult> answers;
  std::vector<std::pair<Kind, FileDialogRequest>> requests;
};

// The print dialog answers `setup` (accepted, portrait, A4 by default) or
// the next of `setups`; printed pictures are recorded.
class FakePrintService final : public PrintService {
 public:
  FakePrintService();
  PrintSetup showPrintDialog(const QString& title, QWidget* owner) override;
  bool printPicture(const QImage& picture, int zoomPercent) override;
  PrintSetup setup;
  std::deque<PrintSetup> setups;
  QStringList dialogTitles;
  struct Printed {
    QImage picture;
    int zoomPercent;
  };
  std::vector<Printed> printed;
};

// Answers from `answers` (nothing = cancelled); with the script used up,
// cancelled.
class FakeColorDialog final : public ColorDialogService {
 public:
  std::optional<uint32_t> chooseColor(const QString& title, uint32_t initial, QWidget* owner) override;
  std::deque<std::optional<uint32_t>> answers;
  struct Request {
    QString title;
    uint32_t initial;
  };
  std::vector<Request> requests;
};

// Records every request; answers `failure` (empty: shown).
class FakeHelpViewer final : public HelpViewer {
 public:
  QString showHelp(QWidget* owner, const QString& helpFile) override;
  QString failure;
  struct Request {
    QWidget* owner;
    QString helpFile;
  };
  std::vector<Request> requests;
};

class FakeSettingsStore final : public SettingsStore {
 public:
  QString value(const QString& section, const QString& key,
                const QString& fallback = QString()) const override;
  bool contains(const QString& section, const QString& key) const override;
  void setValue(const QString& section, const QString& key, const QString& value) override;
  std::map<std::pair<QString, QString>, QString> values;
};

// Answers from `answers`; with the script used up, a new task identifier
// when the line splits into a program and arguments, else 0. Starts nothing.
class FakeProgramLauncher final : public ProgramLauncher {
 public:
  qint64 start(const QString& commandLine) override;
  QString failureReason() const override { return failure; }
  QString failure;  // the reason given for a failed start
  std::deque<qint64> answers;
  QStringList started;  // every command line asked for
  qint64 nextTaskId = 1000;
};

class FakeTimer;

// Timers that tick only when a test says so.
class FakeTimerSource final : public TimerSource {
 public:
  FakeTimerSource();
  std::unique_ptr<Timer> createTimer() override;
  // Ticks every running timer once; answers how many ticked.
  int tickAll();
  // The timers alive now, oldest first.
  std::vector<FakeTimer*> timers() const;

 private:
  std::shared_ptr<std::vector<FakeTimer*>> live_;
};

class FakeTimer final : public Timer {
 public:
  explicit FakeTimer(std::weak_ptr<std::vector<FakeTimer*>> live);
  ~FakeTimer() override;
  void setInterval(int ms) override { interval_ = ms; }
  int interval() const override { return interval_; }
  void start() override { active_ = true; }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  // Runs the handler once when the timer is running.
  bool tick();

 private:
  std::weak_ptr<std::vector<FakeTimer*>> live_;
  int interval_ = 0;
  bool active_ = false;
};

// The fakes installed by installFakePlatform(); owned by the registry.
struct FakePlatform {
  FakeMessageBox* messageBox = nullptr;
  FakeFileDialogs* fileDialogs = nullptr;
  FakePrintService* printing = nullptr;
  FakeColorDialog* colorDialog = nullptr;
  FakeHelpViewer* helpViewer = nullptr;
  FakeSettingsStore* settings = nullptr;
  FakeProgramLauncher* launcher = nullptr;
  FakeTimerSource* timers = nullptr;
  PrivateTempFolder* tempFolder = nullptr;  // a real private folder
};

// Installs a fresh set of fakes (and a fresh private temporary folder under
// `tempParent`, the system's temporary folder when empty).
FakePlatform& installFakePlatform(const QString& tempParent = QString());
// The fakes installed last; every pointer is null before the first install,
// and none is valid after another install or uninstallAll().
FakePlatform& fakes();

}  // namespace platform
