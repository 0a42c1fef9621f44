#include "forms/DialogControls.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QWidget>

#include "bridge/Catalogue.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "forms/OperationTable.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(platform::formRect(left, top, width, height));
}

void place(QWidget* w, int left, int top) { w->move(platform::formPoint(left, top)); }

QWidget* frameAt(QWidget* parent, int left, int top, int width, int height) {
  auto* w = new QWidget(parent);
  place(w, left, top, width, height);
  return w;
}

QLabel* labelAt(QWidget* parent, const QString& caption, int left, int top, int width, int height) {
  auto* l = new QLabel(caption, parent);
  place(l, left, top, width, height);
  return l;
}

QComboBox* listAt(QWidget* parent, const QStringList& items, const QString& text, int left, int top,
                  int width, bool editable, ListStart start) {
  auto* c = new QComboBox(parent);
  c->setEditable(editable);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems(items);
  common::prepareList(c);
  const int at = start == ListStart::Typed || text.isEmpty() ? -1 : items.indexOf(text);
  c->setCurrentIndex(at);
  if (at < 0 && editable) {
    c->setEditText(text);
    if (start == ListStart::Typed || !text.isEmpty()) common::markListTyped(c, true);
  }
  place(c, left, top, width, 315);
  return c;
}

QLineEdit* boxAt(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* b = new QLineEdit(text, parent);
  place(b, left, top, width, height);
  return b;
}

namespace {

// The options a frame holds without a group of their own choose one among
// themselves: the frame's group. Left to themselves they would also count
// the options of the frames inside it, so that a click on the chosen one
// could take its choice away.
QButtonGroup* frameOptions(QWidget* frame) {
  static constexpr const char* kName = "qeltFrameOptions";
  auto* g = frame->findChild<QButtonGroup*>(kName, Qt::FindDirectChildrenOnly);
  if (!g) {
    g = new QButtonGroup(frame);
    g->setObjectName(kName);
  }
  return g;
}

}  // namespace

QRadioButton* optionAt(QWidget* parent, QButtonGroup* group, const QString& caption, int left,
                       int top, int width) {
  auto* o = new QRadioButton(caption, parent);
  place(o, left, top, width, 255);
  (group ? group : frameOptions(parent))->addButton(o);
  return o;
}

QCheckBox* checkAt(QWidget* parent, const QString& caption, int left, int top, int width,
                   bool checked) {
  auto* c = new QCheckBox(caption, parent);
  c->setChecked(checked);
  place(c, left, top, width, 255);
  return c;
}

QPushButton* buttonAt(QWidget* parent, const QString& caption, int left, int top, int width,
                      int height) {
  auto* b = new QPushButton(caption, parent);
  place(b, left, top, width, height);
  return b;
}

void showControls(std::initializer_list<QWidget*> controls, bool on) {
  for (QWidget* w : controls) w->setVisible(on);
}

void enableControls(std::initializer_list<QWidget*> controls, bool on) {
  for (QWidget* w : controls) w->setEnabled(on);
}

QString defaultOf(const char* op, const char* param) {
  return QString::fromStdString(qelt::catalogue::defaultOf(op, param));
}

void checkBound(OperationRun& run, QComboBox* list, double value, const ListBound& bound) {
  const bool past = bound.side == ListBound::Side::Upper ? value > bound.value : value < bound.value;
  if (!past) return;
  common::setListText(list, QString::number(bound.value));
  run.refuse(bound.message);
}

ParamList recordList(const char* op, const char* param, QStringList items,
                     std::optional<ListBound> limit) {
  if (items.isEmpty())
    for (const qelt::catalogue::Choice& c : qelt::catalogue::choicesOf(op, param))
      items << QString::number(c.value);
  return {std::move(items), defaultOf(op, param), std::move(limit)};
}

ParamList recordWords(const char* op, const char* param, QStringList words, std::initializer_list<int> values) {
  const QString text = defaultOf(op, param);
  bool isNumber = false;
  const double value = text.toDouble(&isNumber);
  const auto at = std::find(values.begin(), values.end(), value);
  if (!isNumber || at == values.end() || words.size() != static_cast<qsizetype>(values.size()))
    throw std::invalid_argument(std::string(op) + " " + param + ": no word stands for the default \"" +
                                text.toStdString() + "\"");
  QString start = words[at - values.begin()];
  return {std::move(words), std::move(start), std::nullopt};
}

namespace {

// The property that keeps a list's start text for its Reset.
constexpr const char* kStartText = "qeltStartText";

ListBound maskSizeLimit() {
  return {ListBound::Side::Upper, kMaxMaskSize,
          QStringLiteral("Currently the maximum mask size is limited to %1.").arg(kMaxMaskSize)};
}

}  // namespace

ParamList maskSizes(const char* op, const char* param) {
  QStringList sizes;
  for (int n = 3; n <= kMaxMaskSize; n += 2) sizes << QString::number(n);
  return recordList(op, param, sizes, maskSizeLimit());
}

QComboBox* paramListAt(QWidget* parent, const ParamList& p, int left, int top, int width, bool editable,
                       ListStart start) {
  QComboBox* list = listAt(parent, p.items, p.start, left, top, width, editable, start);
  list->setProperty(kStartText, p.start);
  return list;
}

ControlValue resetList(QComboBox* list, common::Notify notify) {
  return resetListText(list, list->property(kStartText).toString(), notify);
}

ControlValue resetEntry(QComboBox* list, common::Notify notify) {
  const QString start = list->property(kStartText).toString();
  return resetIndex(list, list->findText(start, Qt::MatchExactly | Qt::MatchCaseSensitive), notify);
}

QLineEdit* paramBoxAt(QWidget* parent, const char* op, const char* param, int left, int top,
                      int width) {
  const QString start = defaultOf(op, param);
  QLineEdit* box = boxAt(parent, start, left, top, width);
  box->setProperty(kStartText, start);
  return box;
}

ControlValue resetBox(QLineEdit* box, common::Notify notify) {
  return resetText(box, box->property(kStartText).toString(), notify);
}

void checkLimit(OperationRun& run, QComboBox* list, double value, const std::optional<ListBound>& limit) {
  if (limit) checkBound(run, list, value, *limit);
}

QStringList numbers(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::number(i);
  return out;
}

double listFactor(const QComboBox* list, std::span<const double> values) {
  const QString t = list->currentText().trimmed();
  const qsizetype at = list->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at >= 0 && static_cast<size_t>(at) < values.size()) return values[static_cast<size_t>(at)];
  const qsizetype slash = t.indexOf('/');
  const double v = slash < 0 ? common::toDouble(t) : common::toDouble(t.left(slash)) / common::toDouble(t.mid(slash + 1));
  if (!std::isfinite(v)) throw common::NumberTextError(common::NumberFailure::TypeMismatch);
  return v;
}

void fillImagePicker(QComboBox* list, const QString& select) {
  {
    const QSignalBlocker quiet(list);
    list->clear();
    list->setCurrentIndex(-1);
    if (list->isEditable()) list->setEditText(QString());
  }
  common::markListTyped(list, false);
  int match = -1;
  if (MainWindowLink* main = mainWindowIfAny()) {
    // Adding to an empty list chooses its first entry: the entries go in
    // quietly and the list keeps no position.
    const QSignalBlocker quiet(list);
    for (const QueuedImage& q : main->queuedImages()) {
      if (q.handle == 0) continue;
      list->addItem(q.caption, q.handle);
      list->setCurrentIndex(-1);
      if (!select.isEmpty() && q.caption == select) match = list->count() - 1;
    }
    if (list->isEditable()) list->setEditText(QString());
  }
  if (match >= 0) common::setListIndex(list, match, common::Notify::Always);
}

namespace {

// The picker's text when the user typed it (no entry chosen); empty otherwise.
QString typedName(const QComboBox* picker) {
  return picker->isEditable() && common::listIndex(picker) < 0 ? picker->currentText() : QString();
}

// A typed text that no entry of the picker has; empty otherwise.
QString unknownName(const QComboBox* picker) {
  const QString typed = typedName(picker);
  return picker->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0 ? QString() : typed;
}

}  // namespace

namespace {

// The entry the picker names, without choosing it.
int namedEntry(const QComboBox* picker) {
  const int at = common::listIndex(picker);
  if (at >= 0) return at;
  const QString typed = typedName(picker);
  for (int i = picker->count(); !typed.isEmpty() && i-- > 0;)
    if (picker->itemText(i) == typed) return i;
  return -1;
}

}  // namespace

int pickedEntry(QComboBox* picker) {
  const int at = namedEntry(picker);
  if (at >= 0 && common::listIndex(picker) != at) common::setListIndex(picker, at);
  return at;
}

int32_t pickedImage(QComboBox* picker) {
  // The handle is read first: the click handling may refill the picker.
  const int at = namedEntry(picker);
  if (at < 0) return 0;
  const int32_t image = picker->itemData(at).toInt();
  pickedEntry(picker);
  return image;
}

QString pickerMessage(const QString& message, const QComboBox* picker) {
  const QString name = unknownName(picker);
  if (name.isEmpty()) return message;
  return message + QLatin1Char('\n') + QStringLiteral("No image named \"%1\" is open.").arg(name);
}

void refuseUnknownImage(OperationRun& run, const QComboBox* picker, const QString& message) {
  if (!unknownName(picker).isEmpty()) run.refuse(pickerMessage(message, picker));
}

int32_t pickedImage(OperationRun& run, QComboBox* picker) {
  refuseUnknownImage(run, picker, run.texts().runtimeFailure);
  const int32_t image = pickedImage(picker);
  if (image == 0) throw std::runtime_error("no image chosen");
  return image;
}

bool refuseEditedMaskSize(QWidget* owner, int64_t height, int64_t width) {
  if (height <= kMaxMaskSize && width <= kMaxMaskSize) return false;
  platform::msgBox(QStringLiteral("The mask size for editing could only be equal or less than %1.").arg(kMaxMaskSize),
                   platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
  return true;
}

}  // namespace forms
