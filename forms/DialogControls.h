// The dialogs' small toolkit: controls made at their places in twips (left,
// top, width; the height from the kind of control unless given), and the
// image pickers filled from the queue.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "common/SetAndNotify.h"
#include "platform/Twips.h"

namespace forms {

// Moves and sizes a control in twips (the form conversion); the second form
// only moves it.
void place(QWidget* w, int left, int top, int width, int height);
void place(QWidget* w, int left, int top);

// A frame without border.
QWidget* frameAt(QWidget* parent, int left, int top, int width, int height);
QLabel* labelAt(QWidget* parent, const QString& caption, int left, int top, int width,
                int height = 255);

// How a new list shows its design text.
enum class ListStart {
  // The entry of that text is chosen; an editable list without such an entry
  // shows the text as typed.
  Entry,
  // No entry is chosen; an editable list shows the text as typed.
  Typed,
};
QComboBox* listAt(QWidget* parent, const QStringList& items, const QString& text, int left, int top,
                  int width, bool editable = true, ListStart start = ListStart::Entry);
QLineEdit* boxAt(QWidget* parent, const QString& text, int left, int top, int width, int height = 285);
// An option joins `group`, or without one the options its frame holds
// itself (not those of a frame inside it): one of them is chosen.
QRadioButton* optionAt(QWidget* parent, QButtonGroup* group, const QString& caption, int left,
                       int top, int width);
QCheckBox* checkAt(QWidget* parent, const QString& caption, int left, int top, int width,
                   bool checked = false);
QPushButton* buttonAt(QWidget* parent, const QString& caption, int left, int top, int width = 1200,
                      int height = 375);

// Shows or hides, enables or disables, each of `controls` in turn.
void showControls(std::initializer_list<QWidget*> controls, bool on);
void enableControls(std::initializer_list<QWidget*> controls, bool on);

// The control with its object name set (for the controls found by name).
template <class W>
W* named(W* control, const QString& name) {
  control->setObjectName(name);
  return control;
}

// "from" .. "to", one entry a whole number.
QStringList numbers(int from, int to);

// A field that takes a number, as a refusal names it: the caption the user
// sees beside it on the panel (an "&" and a closing ":" left out), and the
// range its number is held to, the tighter of the bounds of the server
// operation's parameter it is passed to unchanged (op, param; none when it is
// changed or passed to none: the fixed bounds, the largest value its rule
// gives on the current image, odd where the parameter takes odd numbers only)
// and the row's own (low, high, odd). A number outside the range goes on to
// the row's checks and the server's, which refuse it in their own words; the
// line under that refusal is then what the field takes (noteFieldRead).
struct NumberField {
  QString caption;
  std::string op;
  std::string param;
  std::optional<double> low;
  std::optional<double> high;
  bool lowOpen = false;   // the row refuses `low` itself
  bool highOpen = false;  // the row refuses `high` itself
  bool odd = false;       // the row takes odd whole numbers only
  // The bridge method the row passes the number to, where the row refuses a
  // number outside the range before that call (the server would run with it,
  // or fail without saying why): the refusal is that call's failure, the
  // error table's text for the method's code (the dialog's line for a failed
  // call when it has none), with what the field takes under it.
  const char* method = nullptr;
};

// The caption the user sees beside a field: the one the panel that places
// the two kept on the field (setCaption), else the text of the label, option
// or button on the field's line that begins nearest on its left, else of the label right
// above it (empty when there is none).
void setCaption(QWidget* field, const QString& caption);
QString captionOf(const QWidget* field);

enum class NumberKind { Whole, Whole16, Decimal };
// What `field` takes, as the line under a refusal says it: "Mean filter mask
// size: a whole number from 1 to 11", "Variance: a number of 0 or more",
// "Mask size: an odd whole number from 3 to 7".
QString fieldTakes(const NumberField& field, NumberKind kind);
// Whether `value` is one `field` takes (fieldTakes says which).
bool fieldHolds(const NumberField& field, NumberKind kind, double value);

// The number a field's text holds, read as every dialog reads a field: a
// whole number as common::toExactInt32 or toExactInt16 (a fraction fails
// like a text that is no number), a decimal as common::toDouble or
// toSingle. A text that fails throws common::NumberTextError with its
// failure ("Type mismatch", "Overflow") and what the field takes, which the
// operation runner puts under the dialog's message. A number read during an
// Apply is noted with the field (noteFieldRead): when the Apply then fails
// with no reason of its own, the first field read outside what it takes is
// the reason.
int32_t wholeOf(const QString& text, const NumberField& field);
int16_t whole16Of(const QString& text, const NumberField& field);
// `named`: the kind the refusal names, a whole number where a whole-number
// field is read as a decimal first (to hold it to a bound before its
// fraction is refused).
double numberOf(const QString& text, const NumberField& field, NumberKind named = NumberKind::Decimal);
float singleOf(const QString& text, const NumberField& field);
// A number taken to its nearest whole number, halves to the even one
// (common::toInt32), for a whole-number field whose own entries are fractions.
int32_t roundedWholeOf(const QString& text, const NumberField& field);
// The same for the text a list or box shows now; a field without a caption
// takes the one beside the control (captionOf), one without an operation
// the record the control keeps (setRecord). A list that takes no typing
// fails without saying what it takes.
int32_t wholeOf(const QComboBox* list, NumberField field = {});
int16_t whole16Of(const QComboBox* list, NumberField field = {});
double numberOf(const QComboBox* list, NumberField field = {}, NumberKind named = NumberKind::Decimal);
float singleOf(const QComboBox* list, NumberField field = {});
int32_t roundedWholeOf(const QComboBox* list, NumberField field = {});
int32_t wholeOf(const QLineEdit* box, NumberField field = {});
int16_t whole16Of(const QLineEdit* box, NumberField field = {});
double numberOf(const QLineEdit* box, NumberField field = {}, NumberKind named = NumberKind::Decimal);
float singleOf(const QLineEdit* box, NumberField field = {});
// The field as read from `control`: its caption and record filled in.
NumberField fieldOf(const QWidget* control, NumberField field = {});

// Two fractions of one whole: a histogram's low and high clips leave part of
// it between them (their sum is below 1), a salt and a pepper probability
// may take it all (their sum is 1 at most). `field` is held below 1 less the
// number `other` shows, or to it, when that is a fraction itself.
enum class Sum { BelowOne, UpToOne };
NumberField besideFraction(NumberField field, const QComboBox* other, Sum sum = Sum::BelowOne);

// The factor a list of fractions shows ("1/9", "1/7", ... "1"): an entry's
// text, chosen or typed, is that entry's value in `values`; another text is
// the number typed, a fraction "p/q" or a decimal. A text that is neither,
// or a quotient by 0, fails with "Type mismatch" and what `field` takes.
double listFactor(const QComboBox* list, std::span<const double> values, const NumberField& field);

// A server operation parameter's default as the operation catalogue holds
// it ("3" for Median_Filter's mask_size): the text a control starts from and
// returns to on Reset where the dialog offers the operation's own default.
QString defaultOf(const char* op, const char* param);

class OperationRun;
struct ControlValue;

// A bound a dialog sets on a list's number: a number past it (below a lower
// bound, above an upper one) is replaced in the list by the bound, and the
// Apply ends with the message.
struct ListBound {
  enum class Side { Lower, Upper };
  Side side = Side::Upper;
  double value = 0;
  QString message;
};
// Ends the Apply as `bound` says when `value` (the number the row read from
// `list`) is past it; a number that is not one (NaN) passes.
void checkBound(OperationRun& run, QComboBox* list, double value, const ListBound& bound);

// A parameter's list as a dialog offers it: its entries, the text it starts
// from and returns to on Reset, and the dialog's upper bound where it sets
// one.
struct ParamList {
  QStringList items;
  QString start;
  std::optional<ListBound> limit;
  // The record's operation and parameter.
  const char* op = nullptr;
  const char* param = nullptr;
};
// The list of a server operation's parameter, from its catalogue record: the
// dialog's own `items` (none: the values of the record's choices, in the
// record's order), starting on the record's default.
ParamList recordList(const char* op, const char* param, QStringList items = {},
                     std::optional<ListBound> limit = std::nullopt);

// The list of a server operation's parameter that shows the dialog's own
// `words`, each standing for the value the row passes for it (`values`, in
// the same order), starting on the word of the record's default. A record
// without a default, or with one no word stands for, is a programming error:
// std::invalid_argument naming it.
ParamList recordWords(const char* op, const char* param, QStringList words, std::initializer_list<int> values);

// The largest mask size the filter rows of the dialogs take.
inline constexpr int kMaxMaskSize = 11;

// The scale factors of Pratt's figure of merit, in the order of its list
// ("1/9", "1/7", "1/5", "1/3", "1/2", "1").
inline constexpr std::array<double, 6> kPrattScaleFactors{1.0 / 9, 1.0 / 7, 0.2, 1.0 / 3, 0.5, 1.0};
// A filter row's mask sizes: "3", "5", "7", "9", "11" on the record's
// default, bounded by kMaxMaskSize ("Currently the maximum mask size is
// limited to 11.").
ParamList maskSizes(const char* op, const char* param = "mask_size");

// The list made from `p`: its entries, showing its start text, which it
// keeps for Reset.
QComboBox* paramListAt(QWidget* parent, const ParamList& p, int left, int top, int width,
                       bool editable = true, ListStart start = ListStart::Entry);
// The Reset value of a list made by paramListAt: the text it started from
// (resetList), or the entry of that text (resetEntry).
ControlValue resetList(QComboBox* list, common::Notify notify = common::Notify::IfChanged);
ControlValue resetEntry(QComboBox* list, common::Notify notify = common::Notify::IfChanged);
// A box showing a server operation parameter's default from its catalogue
// record, which it keeps for Reset (resetBox).
QLineEdit* paramBoxAt(QWidget* parent, const char* op, const char* param, int left, int top,
                      int width);
ControlValue resetBox(QLineEdit* box, common::Notify notify = common::Notify::IfChanged);
// The record whose parameter a field passes, kept on the field (paramListAt
// and paramBoxAt keep theirs): a NumberField read from the field without an
// operation of its own takes its range. The dialog's bounds on the field are
// the row's to give (bounded): a row may hold a list to them or not.
void setRecord(QWidget* field, const ParamList& p);
// Ends the Apply when `value` (the number the row read from `list`) is past
// `limit` (a ParamList's limit), as checkBound does; nothing without a limit.
void checkLimit(OperationRun& run, QComboBox* list, double value, const std::optional<ListBound>& limit);
// `field` held to the row's bounds as well: a lower bound is its lowest, an
// upper one its highest (a bound not given is left out).
NumberField bounded(std::initializer_list<std::optional<ListBound>> bounds, NumberField field = {});

// Fills an image picker with the queued images (text: the viewer's caption,
// item data: the image handle), choosing the entry whose text is `select`
// (the last such, as the user's click would, running the list's click
// handling); with no such entry nothing is chosen and an editable picker's
// text is empty. Without a main window the picker stays empty.
void fillImagePicker(QComboBox* list, const QString& select);

// The entry an image picker names when Apply reads it: the entry chosen,
// or, where the user typed the picker's text, the entry of that text letter
// for letter (the last such, as fillImagePicker chooses), which is then
// chosen as the user's click chooses it, running the list's click handling.
// -1 when it names none.
int pickedEntry(QComboBox* picker);
// The image of that entry (its item data); 0 when the picker names none.
int32_t pickedImage(QComboBox* picker);
// `message` (the dialog's own for a missing image), and on the line below
// it why the picker names none when the user typed a text no entry has
// (No image named "xyz" is open.).
QString pickerMessage(const QString& message, const QComboBox* picker);
// Why the picker names no image: No image named "xyz" is open. for a typed
// text no entry has, else No image is chosen in "Edge image". with the caption
// beside it; empty when it names one.
QString noImageReason(const QComboBox* picker);
// Ends the Apply with pickerMessage when the user typed a text that no
// entry of `picker` has; nothing otherwise.
void refuseUnknownImage(OperationRun& run, const QComboBox* picker, const QString& message);
// The image an image picker names, for a dialog whose missing image is a
// run-time failure: a picker that names none ends the Apply with the
// dialog's message for it (FailureTexts::runtimeFailure) and the reason
// below (noImageReason); without such a message it is a run-time failure
// (std::runtime_error).
int32_t pickedImage(OperationRun& run, QComboBox* picker);

// A mask opened for editing is at most kMaxMaskSize a side: a larger one is
// refused with "The mask size for editing could only be equal or less than
// 11." in a box over `owner`. Answers whether it was refused.
bool refuseEditedMaskSize(QWidget* owner, int64_t height, int64_t width);

}  // namespace forms
