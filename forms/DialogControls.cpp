/*
 * Builds and places dialog controls in form coordinates, ties lists and boxes to a catalogue
 * record (operation and parameter) through widget properties, and reads numbers back from them. A
 * field's accepted range comes from the catalogue's range for its record, possibly a rule
 * evaluated on the current image, tightened by the bounds the dialog gives, and the same bounds
 * drive both the check (fieldHolds) and the message naming what the field takes (fieldTakes).
 * Start texts are kept on each control so the reset helpers need only the control. Image pickers
 * are filled from the main window's queued images and read back as image handles.
 */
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
#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "forms/OperationTable.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

// Every *At helper below positions its control through this, so sizes and positions are given in
// form units that platform::formRect turns into a widget rectangle.
void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(platform::formRect(left, top, width, height));
}

// Moves only; the widget keeps its current size.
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

// The text chooses an entry only when the start is not Typed and the text is non-empty; a text no
// entry has gives index -1. Example: items {"3","5"}, text "7", editable: no entry chosen, "7"
// shown and marked typed; not editable: nothing is shown.
QComboBox* listAt(QWidget* parent, const QStringList& items, const QString& text, int left, int top,
                  int width, bool editable, ListStart start) {
  auto* c = new QComboBox(parent);
  c->setEditable(editable);
  // NoInsert keeps a typed text from ever becoming a new entry, so the items stay exactly the ones
  // given.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems(items);
  common::prepareList(c);
  const int at = start == ListStart::Typed || text.isEmpty() ? -1 : items.indexOf(text);
  c->setCurrentIndex(at);
  if (at < 0 && editable) {
    c->setEditText(text);
    if (start == ListStart::Typed || !text.isEmpty()) common::markListTyped(c, true);
  }
  // Lists always take a height of 315 form units, whatever the caller's layout.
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
  // Looked up by object name among direct children only, so repeated calls for one frame share a
  // single group and a nested frame's group is never taken for its parent's.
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
  // Options and check boxes take a fixed height of 255 form units.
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

// Equal to the bound is inside: an upper bound is passed only by a larger value, a lower one only
// by a smaller. Example: upper 15, value 17: the list is set back to "15" and the bound's message
// goes to run.refuse.
void checkBound(OperationRun& run, QComboBox* list, double value, const ListBound& bound) {
  const bool past = bound.side == ListBound::Side::Upper ? value > bound.value : value < bound.value;
  if (!past) return;
  common::setListText(list, QString::number(bound.value));
  run.refuse(bound.message);
}

// With no items given, the list offers the catalogue's choices for the record; its start text is
// always the catalogue's default.
ParamList recordList(const char* op, const char* param, QStringList items,
                     std::optional<ListBound> limit) {
  if (items.isEmpty())
    for (const qelt::catalogue::Choice& c : qelt::catalogue::choicesOf(op, param))
      items << QString::number(c.value);
  return {std::move(items), defaultOf(op, param), std::move(limit), op, param};
}

// Maps the catalogue default, a number, to its word by position. Example: words {"Low","High"},
// values {0,1}, default "1" starts at "High". A default that is not a number, is not among the
// values, or word and value counts that differ throw std::invalid_argument.
ParamList recordWords(const char* op, const char* param, QStringList words, std::initializer_list<int> values) {
  const QString text = defaultOf(op, param);
  bool isNumber = false;
  const double value = text.toDouble(&isNumber);
  const auto at = std::find(values.begin(), values.end(), value);
  if (!isNumber || at == values.end() || words.size() != static_cast<qsizetype>(values.size()))
    throw std::invalid_argument(std::string(op) + " " + param + ": no word stands for the default \"" +
                                text.toStdString() + "\"");
  QString start = words[at - values.begin()];
  return {std::move(words), std::move(start), std::nullopt, op, param};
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
  // Only odd sizes: 3, 5, 7 and so on up to kMaxMaskSize.
  for (int n = 3; n <= kMaxMaskSize; n += 2) sizes << QString::number(n);
  return recordList(op, param, sizes, maskSizeLimit());
}

// The start text kept as a property lets resetList and resetEntry work from the control alone;
// setRecord stores the record that fieldOf later reads back.
QComboBox* paramListAt(QWidget* parent, const ParamList& p, int left, int top, int width, bool editable,
                       ListStart start) {
  QComboBox* list = listAt(parent, p.items, p.start, left, top, width, editable, start);
  list->setProperty(kStartText, p.start);
  setRecord(list, p);
  return list;
}

ControlValue resetList(QComboBox* list, common::Notify notify) {
  return resetListText(list, list->property(kStartText).toString(), notify);
}

// Chooses the entry whose text matches the start text exactly and case-sensitively; a start text
// no entry has passes -1 to resetIndex.
ControlValue resetEntry(QComboBox* list, common::Notify notify) {
  const QString start = list->property(kStartText).toString();
  return resetIndex(list, list->findText(start, Qt::MatchExactly | Qt::MatchCaseSensitive), notify);
}

QLineEdit* paramBoxAt(QWidget* parent, const char* op, const char* param, int left, int top,
                      int width) {
  const QString start = defaultOf(op, param);
  QLineEdit* box = boxAt(parent, start, left, top, width);
  box->setProperty(kStartText, start);
  // A box has no items; only its start text and record are kept.
  setRecord(box, {{}, start, std::nullopt, op, param});
  return box;
}

ControlValue resetBox(QLineEdit* box, common::Notify notify) {
  return resetText(box, box->property(kStartText).toString(), notify);
}

// Folds the bounds into the field: lower bounds raise low to the largest of them, upper ones lower
// high to the smallest; absent bounds are skipped. Example: no low, bounds Lower 1 and Lower 3
// give low 3. The openness flags are left as the field had them.
NumberField bounded(std::initializer_list<std::optional<ListBound>> bounds, NumberField field) {
  for (const std::optional<ListBound>& b : bounds) {
    if (!b) continue;
    if (b->side == ListBound::Side::Lower) field.low = std::max(field.low.value_or(b->value), b->value);
    else field.high = std::min(field.high.value_or(b->value), b->value);
  }
  return field;
}

void checkLimit(OperationRun& run, QComboBox* list, double value, const std::optional<ListBound>& limit) {
  if (limit) checkBound(run, list, value, *limit);
}

// Inclusive at both ends; empty when from is greater than to.
QStringList numbers(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::number(i);
  return out;
}

namespace {

// The field's range: the record's bounds (its rule's largest value on the
// current image among them) and the row's, the tighter of each; an open
// bound is kept open. Odd when the record or the row takes odd numbers only.
struct Bounds {
  std::optional<double> low, high;
  bool lowOpen = false, highOpen = false;
  bool odd = false;
};

// The largest value a record's rule gives on the current image; none
// without a current image.
std::optional<double> ruleMaxOnCurrent(const qelt::catalogue::Range& r) {
  // Handle 0 stands for no current image, also when no main window exists.
  MainWindowLink* main = mainWindowIfAny();
  const int32_t image = main ? main->GetCurrentImage() : 0;
  if (image == 0) return std::nullopt;
  auto& op = ImagingOp();
  return r.maxOn(op.GetNoOfRows_Image(image), op.GetNoOfCols_Image(image), op.GetNoOfBands_Image(image));
}

// The catalogue range applies only when both op and param are set. A rule-based range takes its
// maximum from the current image, and that maximum is never open.
Bounds boundsOf(const NumberField& f) {
  Bounds b;
  if (!f.op.empty() && !f.param.empty()) {
    const qelt::catalogue::Range r = qelt::catalogue::rangeOf(f.op, f.param);
    b.low = r.min;
    b.high = r.rule.empty() ? r.max : ruleMaxOnCurrent(r);
    b.lowOpen = r.min && r.minOpen;
    b.highOpen = r.max && r.maxOpen && r.rule.empty();
    b.odd = r.odd;
  }
  // A field bound replaces the catalogue's only when at least as tight. Equal values keep an open
  // bound open; a strictly tighter one takes only the field's openness. Example: catalogue low 0
  // open, field low 1 closed gives 1 closed; field low 0 closed keeps 0 open.
  if (f.low && (!b.low || *f.low >= *b.low)) {
    if (!b.low || *f.low > *b.low) b.lowOpen = false;
    b.lowOpen = b.lowOpen || f.lowOpen;
    b.low = f.low;
  }
  if (f.high && (!b.high || *f.high <= *b.high)) {
    if (!b.high || *f.high < *b.high) b.highOpen = false;
    b.highOpen = b.highOpen || f.highOpen;
    b.high = f.high;
  }
  b.odd = b.odd || f.odd;
  return b;
}

// The bounds as a whole-number field of `kind` holds them: an open bound is
// the next whole number inside it, an odd field's ends the odd numbers
// inside, a 16-bit field within 16 bits.
Bounds wholeBounds(Bounds b, NumberKind kind) {
  // Example: open low 2 becomes 3, closed low 2.5 becomes 3; open high 10 becomes 9, closed high
  // 9.5 becomes 9.
  if (b.low) b.low = b.lowOpen ? std::floor(*b.low) + 1 : std::ceil(*b.low);
  if (b.high) b.high = b.highOpen ? std::ceil(*b.high) - 1 : std::floor(*b.high);
  b.lowOpen = b.highOpen = false;
  // A 16-bit field always has both ends, clamped to the int16 range.
  if (kind == NumberKind::Whole16) {
    b.low = std::max(b.low.value_or(INT16_MIN), double{INT16_MIN});
    b.high = std::min(b.high.value_or(INT16_MAX), double{INT16_MAX});
  }
  // Example: odd field from 4 to 10 becomes 5 to 9.
  if (b.odd) {
    if (b.low && std::fmod(*b.low, 2) == 0) b.low = *b.low + 1;
    if (b.high && std::fmod(*b.high, 2) == 0) b.high = *b.high - 1;
  }
  return b;
}

QString shown(double v) { return common::qFormatShortest(v); }

}  // namespace

namespace {

constexpr const char* kCaption = "qeltCaption";
constexpr const char* kRecordOp = "qeltRecordOp";
constexpr const char* kRecordParam = "qeltRecordParam";

// Only labels and buttons count as text; any other widget gives empty text and so can never be a
// caption.
QString textOf(const QWidget* w) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  return {};
}

}  // namespace

void setCaption(QWidget* field, const QString& caption) { field->setProperty(kCaption, caption); }

// An explicit caption wins. Otherwise a visible sibling with text is sought: beside means starting
// left of the field, ending before its right edge and sharing rows with it, and the one nearest
// the field (largest left) is taken; above means ending at or above the field's top and
// overlapping it horizontally, the lowest taken.
QString captionOf(const QWidget* field) {
  const QVariant kept = field->property(kCaption);
  if (kept.isValid()) return kept.toString();
  const QWidget* parent = field->parentWidget();
  if (!parent) return {};
  const QRect f = field->geometry();
  const QWidget* beside = nullptr;
  const QWidget* above = nullptr;
  for (const QObject* o : parent->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (!w || w == field || w->isHidden() || textOf(w).trimmed().isEmpty()) continue;
    const QRect r = w->geometry();
    // A caption may be drawn wider than the room before its field.
    if (r.left() < f.left() && r.right() < f.right() && r.bottom() >= f.top() && r.top() <= f.bottom()) {
      if (!beside || r.left() > beside->geometry().left()) beside = w;
    } else if (r.bottom() <= f.top() && r.left() < f.right() && r.right() > f.left()) {
      if (!above || r.bottom() > above->geometry().bottom()) above = w;
    }
  }
  if (beside) return textOf(beside);
  // Only a label right above names it: one line's height at most.
  if (above && f.top() - above->geometry().bottom() <= f.height()) return textOf(above);
  return {};
}

// A null op or param is stored as an empty string, which fieldOf reads back as no record.
void setRecord(QWidget* field, const ParamList& p) {
  field->setProperty(kRecordOp, QString::fromLatin1(p.op ? p.op : ""));
  field->setProperty(kRecordParam, QString::fromLatin1(p.param ? p.param : ""));
}

namespace {

// A caption as a message names its field: "&Height:", "R =" are "Height",
// "R", without the marks that lead to the field.
QString nameIn(QString caption) {
  // Example: "&Height:" gives "Height" and "R =" gives "R"; the loop also strips several trailing
  // marks.
  caption.remove(QLatin1Char('&'));
  caption = caption.trimmed();
  while (caption.endsWith(QLatin1Char(':')) || caption.endsWith(QLatin1Char('='))) caption = caption.chopped(1).trimmed();
  return caption;
}

}  // namespace

// A plain decimal field shows its bounds as they are; whole and odd fields show them after
// wholeBounds, so open bounds read as closed whole ones. Example: whole field, low 0 open, high
// 10, caption "Size:" gives "Size: a whole number from 1 to 10"; decimal low 0 open, high 1 gives
// "a number above 0 and at most 1".
QString fieldTakes(const NumberField& field, NumberKind kind) {
  const QString caption = nameIn(field.caption);
  Bounds b = boundsOf(field);
  QString what;
  if (kind == NumberKind::Decimal && !b.odd) {
    what = QStringLiteral("a number");
  } else {
    what = b.odd ? QStringLiteral("an odd whole number") : QStringLiteral("a whole number");
    b = wholeBounds(b, kind);
  }
  if (b.low && b.high && !b.lowOpen && !b.highOpen)
    what += QStringLiteral(" from %1 to %2").arg(shown(*b.low), shown(*b.high));
  else if (b.low && b.high)
    what += QStringLiteral(" %1 %2 and %3 %4")
                .arg(b.lowOpen ? "above" : "at least", shown(*b.low), b.highOpen ? "below" : "at most", shown(*b.high));
  else if (b.low)
    what += b.lowOpen ? QStringLiteral(" above %1").arg(shown(*b.low)) : QStringLiteral(" of %1 or more").arg(shown(*b.low));
  else if (b.high)
    what += b.highOpen ? QStringLiteral(" below %1").arg(shown(*b.high)) : QStringLiteral(" of %1 or less").arg(shown(*b.high));
  return caption.isEmpty() ? what : caption + QStringLiteral(": ") + what;
}

bool fieldHolds(const NumberField& field, NumberKind kind, double value) {
  // NaN fails every field, also one without bounds.
  if (std::isnan(value)) return false;
  Bounds b = boundsOf(field);
  // Whole kinds and odd fields refuse any fraction before the bounds are made whole, so 2.5 never
  // passes as 3.
  if (kind != NumberKind::Decimal || b.odd) {
    if (value != std::floor(value)) return false;
    b = wholeBounds(b, kind);
  }
  if (b.low && (b.lowOpen ? value <= *b.low : value < *b.low)) return false;
  if (b.high && (b.highOpen ? value >= *b.high : value > *b.high)) return false;
  return !b.odd || std::fmod(value, 2) != 0;
}

namespace {

// Reads the field's number; a text it cannot take fails naming what the
// field takes, a number read is noted for the Apply.
template <class Read>
auto readField(const NumberField& field, NumberKind kind, Read read) {
  // A text that cannot be read is rethrown with its own reason but the field's description as the
  // message.
  try {
    const auto value = read();
    const bool inside = fieldHolds(field, kind, static_cast<double>(value));
    // With a method named, an out-of-range value refuses that call; without one the value is still
    // returned and only noted as outside.
    if (!inside && field.method) throw CallRefusal{field.method, fieldTakes(field, kind)};
    // The field is captured by copy, so the message can be built after this call returns, and is
    // built only if needed.
    noteFieldRead(inside, [field, kind] { return fieldTakes(field, kind); });
    return value;
  } catch (const common::NumberTextError& e) {
    throw common::NumberTextError(e.reason(), fieldTakes(field, kind));
  }
}

}  // namespace

int32_t wholeOf(const QString& text, const NumberField& field) {
  return readField(field, NumberKind::Whole, [&] { return common::toExactInt32(text); });
}

int16_t whole16Of(const QString& text, const NumberField& field) {
  return readField(field, NumberKind::Whole16, [&] { return common::toExactInt16(text); });
}

double numberOf(const QString& text, const NumberField& field, NumberKind named) {
  return readField(field, named, [&] { return common::toDouble(text); });
}

float singleOf(const QString& text, const NumberField& field) {
  return readField(field, NumberKind::Decimal, [&] { return common::toSingle(text); });
}

// The value read is checked as a decimal field, so the whole-number test of fieldHolds does not
// apply here.
int32_t roundedWholeOf(const QString& text, const NumberField& field) {
  return readField(field, NumberKind::Decimal, [&] { return common::toInt32(text); });
}

NumberField fieldOf(const QWidget* control, NumberField field) {
  // The field's own caption and record win; a record is read from the control only when both op
  // and param are empty, and a control without one gives empty strings, so boundsOf skips the
  // catalogue.
  if (field.caption.isEmpty()) field.caption = captionOf(control);
  if (field.op.empty() && field.param.empty()) {
    field.op = control->property(kRecordOp).toString().toStdString();
    field.param = control->property(kRecordParam).toString().toStdString();
  }
  return field;
}

// A list the user cannot type into fails only while it is empty (nothing
// entered to choose yet): what a field takes would tell of nothing the user
// did, and the dialog's own message comes alone.
int32_t wholeOf(const QComboBox* list, NumberField field) {
  // A fixed list skips fieldOf and every bound; only the conversion itself can fail, with its own
  // text.
  if (!list->isEditable()) return common::toExactInt32(list->currentText());
  return wholeOf(list->currentText(), fieldOf(list, std::move(field)));
}

int16_t whole16Of(const QComboBox* list, NumberField field) {
  if (!list->isEditable()) return common::toExactInt16(list->currentText());
  return whole16Of(list->currentText(), fieldOf(list, std::move(field)));
}

double numberOf(const QComboBox* list, NumberField field, NumberKind named) {
  if (!list->isEditable()) return common::toDouble(list->currentText());
  return numberOf(list->currentText(), fieldOf(list, std::move(field)), named);
}

float singleOf(const QComboBox* list, NumberField field) {
  if (!list->isEditable()) return common::toSingle(list->currentText());
  return singleOf(list->currentText(), fieldOf(list, std::move(field)));
}

int32_t roundedWholeOf(const QComboBox* list, NumberField field) {
  if (!list->isEditable()) return common::toInt32(list->currentText());
  return roundedWholeOf(list->currentText(), fieldOf(list, std::move(field)));
}

// Line edits are always checked against their bounds.
int32_t wholeOf(const QLineEdit* box, NumberField field) {
  return wholeOf(box->text(), fieldOf(box, std::move(field)));
}

int16_t whole16Of(const QLineEdit* box, NumberField field) {
  return whole16Of(box->text(), fieldOf(box, std::move(field)));
}

double numberOf(const QLineEdit* box, NumberField field, NumberKind named) {
  return numberOf(box->text(), fieldOf(box, std::move(field)), named);
}

float singleOf(const QLineEdit* box, NumberField field) {
  return singleOf(box->text(), fieldOf(box, std::move(field)));
}

// Caps this field so that it and the other list's value sum to at most one, or below one. Example:
// the other reads 0.8, so high becomes 0.2. An unreadable, negative or too large other value
// leaves the field unchanged.
NumberField besideFraction(NumberField field, const QComboBox* other, Sum sum) {
  const common::NumberResult<double> o = common::tryDouble(other->currentText());
  if (o && *o >= 0 && (sum == Sum::UpToOne ? *o <= 1 : *o < 1)) {
    // 1 - 0.8 is 0.2, not the double next to it.
    field.high = std::round((1 - *o) * 1e12) / 1e12;
    field.highOpen = sum == Sum::BelowOne;
  }
  return field;
}

double listFactor(const QComboBox* list, std::span<const double> values, const NumberField& field) {
  const QString t = list->currentText().trimmed();
  const qsizetype at = list->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Entries map to values by position; an entry beyond the values falls through to being parsed as
  // text.
  if (at >= 0 && static_cast<size_t>(at) < values.size()) return values[static_cast<size_t>(at)];
  const qsizetype slash = t.indexOf('/');
  const auto takes = [field] {
    return fieldTakes(field, NumberKind::Decimal) + QStringLiteral(", or a fraction such as 1/4");
  };
  const auto refuse = [&](common::NumberFailure failure) { return common::NumberTextError(failure, takes()); };
  double v = 0;
  try {
    // Example: "1/4" gives 0.25; the numerator and denominator are each read as decimals.
    v = slash < 0 ? common::toDouble(t) : common::toDouble(t.left(slash)) / common::toDouble(t.mid(slash + 1));
  } catch (const common::NumberTextError& e) {
    throw refuse(e.reason());
  }
  // A zero denominator gives an infinity or NaN, refused here as a type mismatch.
  if (!std::isfinite(v)) throw refuse(common::NumberFailure::TypeMismatch);
  const bool inside = fieldHolds(field, NumberKind::Decimal, v);
  if (!inside && field.method) throw CallRefusal{field.method, takes()};
  noteFieldRead(inside, takes);
  return v;
}

// The clear runs with signals blocked, so listeners hear nothing until a match is chosen; with no
// main window the list stays empty.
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
      // Queued images with handle 0 are skipped; each entry keeps its handle as item data.
      if (q.handle == 0) continue;
      list->addItem(q.caption, q.handle);
      list->setCurrentIndex(-1);
      // With duplicate captions the last matching entry is chosen.
      if (!select.isEmpty() && q.caption == select) match = list->count() - 1;
    }
    if (list->isEditable()) list->setEditText(QString());
  }
  // Chosen outside the blocker and with Notify::Always, so the selection is announced even if the
  // index was already set.
  if (match >= 0) common::setListIndex(list, match, common::Notify::Always);
}

namespace {

// The picker's text when the user typed it (no entry chosen); empty otherwise.
QString typedName(const QComboBox* picker) {
  // A chosen entry or a fixed list always gives empty text.
  return picker->isEditable() && common::listIndex(picker) < 0 ? picker->currentText() : QString();
}

// A typed text that no entry of the picker has; empty otherwise.
QString unknownName(const QComboBox* picker) {
  const QString typed = typedName(picker);
  // A typed text matching an entry exactly is not unknown, even if that entry is not chosen yet.
  return picker->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0 ? QString() : typed;
}

}  // namespace

namespace {

// The entry the picker names, without choosing it.
int namedEntry(const QComboBox* picker) {
  // The chosen entry comes first; otherwise the last entry whose text equals the typed one.
  // Example: entries "a","b","a", typed "a", gives 2.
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
  // Only changes the choice when it differs, so an already chosen entry causes no new
  // notification.
  if (at >= 0 && common::listIndex(picker) != at) common::setListIndex(picker, at);
  return at;
}

int32_t pickedImage(QComboBox* picker) {
  // The handle is read first: the click handling may refill the picker.
  const int at = namedEntry(picker);
  // Nothing named gives handle 0, the same value as no image.
  if (at < 0) return 0;
  const int32_t image = picker->itemData(at).toInt();
  pickedEntry(picker);
  return image;
}

QString pickerMessage(const QString& message, const QComboBox* picker) {
  if (unknownName(picker).isEmpty()) return message;
  // The picker's reason is added only when a name no entry has was typed.
  return message + QLatin1Char('\n') + noImageReason(picker);
}

// Three cases: a typed unknown name; an entry named, giving empty text; or nothing, naming the
// picker's caption when it has one.
QString noImageReason(const QComboBox* picker) {
  const QString name = unknownName(picker);
  if (!name.isEmpty()) return QStringLiteral("No image named \"%1\" is open.").arg(name);
  if (namedEntry(picker) >= 0) return {};
  const QString caption = nameIn(captionOf(picker));
  return caption.isEmpty() ? QStringLiteral("No image is chosen.")
                           : QStringLiteral("No image is chosen in \"%1\".").arg(caption);
}

void refuseUnknownImage(OperationRun& run, const QComboBox* picker, const QString& message) {
  if (!unknownName(picker).isEmpty()) run.refuse(pickerMessage(message, picker));
}

// An unknown typed name is refused first with the run's failure text; a missing image is refused
// with that text and the reason, and the runtime_error follows whenever the run did not stop at
// the refusal, always when it has no failure text.
int32_t pickedImage(OperationRun& run, QComboBox* picker) {
  refuseUnknownImage(run, picker, run.texts().runtimeFailure);
  const int32_t image = pickedImage(picker);
  if (image == 0 && !run.texts().runtimeFailure.isEmpty())
    run.refuse(run.texts().runtimeFailure + QLatin1Char('\n') + noImageReason(picker));
  if (image == 0) throw std::runtime_error("no image chosen");
  return image;
}

bool refuseEditedMaskSize(QWidget* owner, int64_t height, int64_t width) {
  // Exactly kMaxMaskSize in both dimensions is allowed; the message box is shown only when
  // refusing, and true tells the caller to stop.
  if (height <= kMaxMaskSize && width <= kMaxMaskSize) return false;
  platform::msgBox(QStringLiteral("The mask size for editing could only be equal or less than %1.").arg(kMaxMaskSize),
                   platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
  return true;
}

}  // namespace forms
