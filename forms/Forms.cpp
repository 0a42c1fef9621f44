#include "forms/Forms.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLayout>
#include <QMdiArea>
#include <QTimer>

#include "forms/MainWindowLink.h"

namespace forms {

namespace {
std::vector<FormBase*>& live() {
  static std::vector<FormBase*> forms;
  return forms;
}
std::function<void(const QString&)>& unloadObserver() {
  static std::function<void(const QString&)> observer;
  return observer;
}
}  // namespace

FormBase::FormBase(const QString& formName, QWidget* parent) : QMdiSubWindow(parent) {
  setObjectName(formName);
  live().push_back(this);
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
    if (!unloaded_) Form_Activate();
  });
}

FormBase::~FormBase() {
  auto& l = live();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  if (detach_) detach_();
}

void FormBase::Unload() { close(); }

void FormBase::BringToTop() {
  show();
  raise();
  if (auto* area = mdiArea()) area->setActiveSubWindow(this);
}

namespace {

// Whether `w` lies in a window of its own below `form` (a list's drop-down,
// whose list the drop-down sizes to its entries when it opens).
bool inOwnWindow(const QWidget* w, const QWidget* form) {
  for (; w && w != form; w = w->parentWidget())
    if (w->isWindow()) return true;
  return false;
}

}  // namespace

void FormBase::fitToContents() {
  // Innermost holders first, so that an outer one sees the grown sizes.
  const QList<QWidget*> all = findChildren<QWidget*>();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    QWidget* w = *it;
    QWidget* parent = w->parentWidget();
    if (inOwnWindow(w, this) || w->layout() || !parent || !parent->layout() ||
        parent->layout()->indexOf(w) < 0)
      continue;
    // A control parked out of view at a negative place is measured where it
    // shows.
    QSize extent(0, 0);
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c || c->isWindow()) continue;
      const QRect g = c->geometry();
      extent = extent.expandedTo(
          QSize(std::max(g.x(), 0) + g.width(), std::max(g.y(), 0) + g.height()));
    }
    const QSize grown = w->minimumSize().expandedTo(extent);
    if (grown == w->minimumSize()) continue;
    if (w->minimumSize() == w->maximumSize())
      w->setFixedSize(grown);
    else
      w->setMinimumSize(grown);
  }
  if (QLayout* l = layout()) l->activate();
  const QSize needed = size().expandedTo(minimumSizeHint());
  if (minimumSize() == maximumSize())
    setFixedSize(needed);
  else
    resize(needed);
}

void FormBase::keepInsideWorkspace() {
  QMdiArea* area = mdiArea();
  if (!area) return;
  const QRect room = area->viewport()->rect();
  const QRect g = geometry();
  // Along each direction where the window fits: no further right or down
  // than the workspace's edge, no further left or up than its corner.
  QPoint to = g.topLeft();
  if (g.width() <= room.width()) to.setX(std::clamp(g.x(), room.left(), room.right() + 1 - g.width()));
  if (g.height() <= room.height()) to.setY(std::clamp(g.y(), room.top(), room.bottom() + 1 - g.height()));
  if (to != g.topLeft()) move(to);
}

void FormBase::showEvent(QShowEvent* event) {
  QMdiSubWindow::showEvent(event);
  keepInsideWorkspace();
  // The workspace places a window it has not seen before once it shows.
  QTimer::singleShot(0, this, [this] { keepInsideWorkspace(); });
}

void FormBase::closeEvent(QCloseEvent* event) {
  if (unloaded_) {
    event->accept();
    return;
  }
  if (!Form_QueryUnload()) {
    event->ignore();
    return;
  }
  runUnload();
  QMdiSubWindow::closeEvent(event);
  event->accept();
}

void FormBase::runUnload() {
  if (unloaded_) return;
  unloaded_ = true;
  auto& l = live();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  Form_Unload();
  if (detach_) detach_();
  if (unloadObserver()) unloadObserver()(formName());
}

std::vector<FormBase*> loadedForms() { return live(); }

FormBase* loadedFormNamed(const QString& name) {
  for (FormBase* f : live())
    if (f->formName() == name) return f;
  return nullptr;
}

void setUnloadObserver(std::function<void(const QString&)> observer) {
  unloadObserver() = std::move(observer);
}

QMdiArea* formHost() { return mainWindow().workspace(); }

void attachToHost(QMdiArea* host, QMdiSubWindow* window) {
  host->addSubWindow(window);
  window->hide();
}

}  // namespace forms
