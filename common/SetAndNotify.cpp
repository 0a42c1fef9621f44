#include "common/SetAndNotify.h"

#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

namespace common {

namespace {

constexpr const char* kTypedProperty = "qeltListTyped";
constexpr const char* kHookName = "qeltListHook";

// Lives as a child of a list: its change handlers and the typed-text tracking.
class ListHook : public QObject {
 public:
  explicit ListHook(QComboBox* list) : QObject(list) { setObjectName(kHookName); }
  std::vector<std::function<void()>> changeHandlers;
  QMetaObject::Connection editConnection;

  void runChange() {
    // Copied: a handler may add another handler.
    auto handlers = changeHandlers;
    for (auto& h : handlers) h();
  }
  void attachLineEdit(QComboBox* list) {
    QObject::disconnect(editConnection);
    QLineEdit* edit = list->lineEdit();
    if (!edit) return;
    // What the box shows is what Apply reads: a typed "6" must not become
    // the "64" of the list by completion.
    list->setCompleter(nullptr);
    // Typed text has no position: leaving the box must not turn a typed
    // entry's text into a choice of that entry (Qt's combo box does so when
    // editing finishes), which would run the list's click handling.
    QObject::disconnect(edit, SIGNAL(editingFinished()), list, SLOT(_q_editingFinished()));
    editConnection = QObject::connect(edit, &QLineEdit::textEdited, this, [this, list] {
      markListTyped(list, true);
      runChange();
    });
  }
};

ListHook* hookOf(QComboBox* list) {
  if (!list) return nullptr;
  auto* hook = list->findChild<ListHook*>(kHookName, Qt::FindDirectChildrenOnly);
  if (hook) {
    // The list may have become editable since the hook was made.
    if (list->lineEdit() && !hook->editConnection) hook->attachLineEdit(list);
    return hook;
  }
  hook = new ListHook(list);
  hook->attachLineEdit(list);
  QObject::connect(list, &QComboBox::currentIndexChanged, hook,
                   [list](int) { markListTyped(list, false); });
  // Choosing the entry that is already current emits no index change.
  QObject::connect(list, &QComboBox::activated, hook, [list](int) { markListTyped(list, false); });
  list->setInsertPolicy(QComboBox::NoInsert);
  return hook;
}

}  // namespace

void prepareList(QComboBox* list) { hookOf(list); }

namespace {

class KeyUpHook : public QObject {
 public:
  KeyUpHook(QComboBox* list, std::function<void()> handler)
      : QObject(list), handler_(std::move(handler)) {
    list->installEventFilter(this);
    if (QLineEdit* edit = list->lineEdit()) edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) handler_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

void onListKeyUp(QComboBox* list, std::function<void()> handler) {
  if (list) new KeyUpHook(list, std::move(handler));
}

void markListTyped(QComboBox* list, bool typed) {
  if (list) list->setProperty(kTypedProperty, typed);
}

void setChecked(QAbstractButton* box, bool on, Notify notify) {
  if (!box) return;
  if (box->isChecked() != on) {
    box->setChecked(on);  // emits toggled
  } else if (notify == Notify::Always) {
    emit box->toggled(on);
  }
}

void selectOption(QAbstractButton* option, Notify notify) {
  if (!option) return;
  if (!option->isChecked()) {
    option->setChecked(true);  // the group's other option toggles off first
  } else if (notify == Notify::Always) {
    emit option->toggled(true);
  }
}

void setListIndex(QComboBox* list, int index, Notify notify) {
  if (!list) return;
  hookOf(list);
  if (index < -1 || index >= list->count()) index = -1;
  bool typed = list->property(kTypedProperty).toBool();
  if (list->currentIndex() != index) {
    list->setCurrentIndex(index);  // emits currentIndexChanged; clears typed
  } else {
    if (typed) {
      // Choosing the entry that is current again brings its text back.
      QSignalBlocker quiet(list);
      if (list->isEditable()) list->setEditText(index >= 0 ? list->itemText(index) : QString());
    }
    markListTyped(list, false);
    // Re-choosing after typed text is a change of position (-1 -> index).
    if (notify == Notify::Always || typed) emit list->currentIndexChanged(index);
  }
}

void setListText(QComboBox* list, const QString& text, Notify notify) {
  if (!list) return;
  ListHook* hook = hookOf(list);
  if (!list->isEditable()) {
    // A list without an edit box can only show one of its entries.
    int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) setListIndex(list, index, notify);
    return;
  }
  bool changed = list->currentText() != text;
  list->setEditText(text);  // Qt's own text signals follow a change
  int current = list->currentIndex();
  markListTyped(list, !(current >= 0 && list->itemText(current) == text));
  if (changed || notify == Notify::Always) hook->runChange();
}

void setText(QLineEdit* box, const QString& text, Notify notify) {
  if (!box) return;
  if (box->text() != text) {
    box->setText(text);  // emits textChanged
  } else if (notify == Notify::Always) {
    emit box->textChanged(text);
  }
}

void setCurrentTab(QTabWidget* tabs, int index, Notify notify) {
  if (!tabs || index < 0 || index >= tabs->count()) return;
  if (tabs->currentIndex() != index) {
    tabs->setCurrentIndex(index);
  } else if (notify == Notify::Always) {
    emit tabs->currentChanged(index);
  }
}

void setCurrentTab(QTabBar* tabs, int index, Notify notify) {
  if (!tabs || index < 0 || index >= tabs->count()) return;
  if (tabs->currentIndex() != index) {
    tabs->setCurrentIndex(index);
  } else if (notify == Notify::Always) {
    emit tabs->currentChanged(index);
  }
}

int optionIndex(std::span<const QAbstractButton* const> options, int none) {
  int at = 0;
  for (const QAbstractButton* o : options) {
    if (o->isChecked()) return at;
    ++at;
  }
  return none;
}

int listIndex(const QComboBox* list) {
  if (!list) return -1;
  int index = list->currentIndex();
  if (index < 0 || !list->isEditable()) return index;
  if (list->property(kTypedProperty).toBool()) return -1;
  // A list not prepared for tracking: typed text shows as a text that differs
  // from the selected entry.
  return list->currentText() == list->itemText(index) ? index : -1;
}

QMetaObject::Connection onToggle(QAbstractButton* box, std::function<void()> handler) {
  return QObject::connect(box, &QAbstractButton::toggled, box,
                          [h = std::move(handler)](bool) { h(); });
}

QMetaObject::Connection onOptionClick(QAbstractButton* option, std::function<void()> handler) {
  return QObject::connect(option, &QAbstractButton::toggled, option,
                          [h = std::move(handler)](bool on) {
                            if (on) h();
                          });
}

QMetaObject::Connection onListClick(QComboBox* list, std::function<void()> handler) {
  hookOf(list);
  return QObject::connect(list, &QComboBox::currentIndexChanged, list,
                          [h = std::move(handler)](int) { h(); });
}

void onListChange(QComboBox* list, std::function<void()> handler) {
  if (ListHook* hook = hookOf(list)) hook->changeHandlers.push_back(std::move(handler));
}

QMetaObject::Connection onTextChange(QLineEdit* box, std::function<void()> handler) {
  return QObject::connect(box, &QLineEdit::textChanged, box,
                          [h = std::move(handler)](const QString&) { h(); });
}

QMetaObject::Connection onTabClick(QTabWidget* tabs, std::function<void(int)> handler) {
  return QObject::connect(tabs, &QTabWidget::currentChanged, tabs, std::move(handler));
}

QMetaObject::Connection onTabClick(QTabBar* tabs, std::function<void(int)> handler) {
  return QObject::connect(tabs, &QTabBar::currentChanged, tabs, std::move(handler));
}

}  // namespace common
