/*
 * Implements the test fakes: each records the request it got, then takes the next scripted answer
 * from the front of its deque, or a fixed answer once the script is empty. installFakePlatform
 * builds one of each and keeps a raw pointer before handing ownership to install; the pointer set
 * is stored in one file-level FakePlatform that fakes() returns. The timer source and its timers
 * share a list of live timers: the source adds each new timer, and a timer removes itself when
 * destroyed through a weak pointer, which does nothing once the source is gone.
 */
#include "platform/Fakes.h"

#include <algorithm>

namespace platform {

MsgAnswer FakeMessageBox::show(const MessageBoxRequest& request) {
  shown.push_back(request);
  // The box is recorded even when the answer comes from defaultAnswer for its buttons.
  if (answers.empty()) return defaultAnswer(request.buttons);
  MsgAnswer a = answers.front();
  answers.pop_front();
  return a;
}

QStringList FakeMessageBox::texts() const {
  QStringList out;
  for (const auto& r : shown) out << r.text;
  return out;
}

namespace {
// Moves the front answer out and pops it, so each call uses up exactly one scripted answer.
template <typename T>
T nextOr(std::deque<T>& script, T fallback) {
  if (script.empty()) return fallback;
  T v = std::move(script.front());
  script.pop_front();
  return v;
}
}  // namespace

// open and save draw on the same answers deque, so a script serves both in call order.
FileDialogResult FakeFileDialogs::open(const FileDialogRequest& request) {
  requests.emplace_back(Kind::Open, request);
  return nextOr(answers, FileDialogResult::cancel());
}

FileDialogResult FakeFileDialogs::save(const FileDialogRequest& request) {
  requests.emplace_back(Kind::Save, request);
  return nextOr(answers, FileDialogResult::cancel());
}

FakePrintService::FakePrintService() {
  setup.cancelled = false;
  setup.orientation = QPageLayout::Portrait;
  // A4 less 1/4 inch margins, in twips.
  setup.pageWidthTwips = 11906 - 720;
  setup.pageHeightTwips = 16838 - 720;
}

PrintSetup FakePrintService::showPrintDialog(const QString& title, QWidget*) {
  dialogTitles << title;
  // Scripted setups are used up first; the default setup itself is never consumed.
  return nextOr(setups, setup);
}

bool FakePrintService::printPicture(const QImage& picture, int zoomPercent) {
  printed.push_back({picture, zoomPercent});
  return true;
}

std::optional<uint32_t> FakeColorDialog::chooseColor(const QString& title, uint32_t initial,
                                                     QWidget*) {
  requests.push_back({title, initial});
  return nextOr(answers, std::optional<uint32_t>());
}

QString FakeHelpViewer::showHelp(QWidget* owner, const QString& helpFile) {
  requests.push_back({owner, helpFile});
  return failure;
}

QString FakeSettingsStore::value(const QString& section, const QString& key,
                                 const QString& fallback) const {
  auto it = values.find({section, key});
  return it == values.end() ? fallback : it->second;
}

bool FakeSettingsStore::contains(const QString& section, const QString& key) const {
  return values.count({section, key}) != 0;
}

void FakeSettingsStore::setValue(const QString& section, const QString& key, const QString& value) {
  values[{section, key}] = value;
}

qint64 FakeProgramLauncher::start(const QString& commandLine) {
  started << commandLine;
  // Scripted answers win, even 0. Otherwise a line that does not split, or splits into no words,
  // gives 0 without using an id; ids count up from nextTaskId. Every line is recorded in started
  // either way.
  if (!answers.empty()) return nextOr(answers, qint64(0));
  auto words = splitCommandLine(commandLine);
  if (!words || words->isEmpty()) return 0;
  return nextTaskId++;
}

FakeTimerSource::FakeTimerSource() : live_(std::make_shared<std::vector<FakeTimer*>>()) {}

std::unique_ptr<Timer> FakeTimerSource::createTimer() {
  // The timer is listed before ownership passes to the caller.
  auto t = std::make_unique<FakeTimer>(live_);
  live_->push_back(t.get());
  return t;
}

int FakeTimerSource::tickAll() {
  int n = 0;
  // A handler may make or destroy timers: tick the ones alive now that are
  // still alive when their turn comes.
  const std::vector<FakeTimer*> now = *live_;
  for (FakeTimer* t : now) {
    // A timer destroyed by an earlier handler is no longer listed, so its pointer is skipped
    // rather than used.
    if (std::find(live_->begin(), live_->end(), t) == live_->end()) continue;
    if (t->tick()) ++n;
  }
  return n;
}

std::vector<FakeTimer*> FakeTimerSource::timers() const { return *live_; }

FakeTimer::FakeTimer(std::weak_ptr<std::vector<FakeTimer*>> live) : live_(std::move(live)) {}

FakeTimer::~FakeTimer() {
  // The lock fails once the source is destroyed; the timer then has no list to leave.
  if (auto l = live_.lock()) l->erase(std::remove(l->begin(), l->end(), this), l->end());
}

bool FakeTimer::tick() {
  // Stopped timers neither fire nor count toward tickAll's total.
  if (!active_) return false;
  fire();
  return true;
}

namespace {
// Holds only non-owning pointers; the registry owns the fakes.
FakePlatform g_fakes;
}

FakePlatform& installFakePlatform(const QString& tempParent) {
  FakePlatform f;
  auto mb = std::make_unique<FakeMessageBox>();
  f.messageBox = mb.get();
  install(std::move(mb));
  auto fd = std::make_unique<FakeFileDialogs>();
  f.fileDialogs = fd.get();
  install(std::move(fd));
  auto pr = std::make_unique<FakePrintService>();
  f.printing = pr.get();
  install(std::move(pr));
  auto cd = std::make_unique<FakeColorDialog>();
  f.colorDialog = cd.get();
  install(std::move(cd));
  auto hv = std::make_unique<FakeHelpViewer>();
  f.helpViewer = hv.get();
  install(std::move(hv));
  auto st = std::make_unique<FakeSettingsStore>();
  f.settings = st.get();
  install(std::move(st));
  auto pl = std::make_unique<FakeProgramLauncher>();
  f.launcher = pl.get();
  install(std::move(pl));
  auto ts = std::make_unique<FakeTimerSource>();
  f.timers = ts.get();
  install(std::move(ts));
  auto tf = std::make_unique<PrivateTempFolder>(tempParent);
  f.tempFolder = tf.get();
  install(std::move(tf));
  // The set is copied into the file-level record, so fakes() returns the same pointers until the
  // next install.
  g_fakes = f;
  return g_fakes;
}

FakePlatform& fakes() { return g_fakes; }

}  // namespace platform
