// Panels as tables: one table a dialog, one row an operation. A row holds
// everything that differs between the operations: its code, its caption, its
// result word, the panel (tab) it stands on and the option that chooses it,
// the controls it shows, their values after Reset, its checks and its call.
// Apply, Reset and "an option was chosen" find the row by its code; the
// Apply frame (wait cursor, images made and freed, failure texts, queueing)
// is the operation runner's and is written once (see OperationRunner.h).
//
// A dialog names its operations in an enum class of its own and keeps the
// chosen one as that code. A real row, the Analysis dialog's crop:
//
//   f.Operations.add({.code = AnalysisOp::Crop, .result = "crop", .panel = 1, .option = f.Crop,
//                     .resets = {resetOption(f.Crop, always), at(f.Row_im, 0), at(f.Col_im, 0),
//                                at(f.Heitht_im, 4), at(f.Width_im, 4)},
//                     .call = analysisCall(f, crop)});
//
// where `always` is Notify::Always and `at(list, i)` is resetIndex(list, i,
// always). `analysisCall` hands the dialog's operation functions the row's
// input (a working copy of the current image, made by the table) and hands
// the table what they made; a dialog without such an adapter writes the
// call inline:
//
//   .call = [this](OperationRun& run, const OperationRow&) {
//     run.result = run.keep(ImagingOp().Mean_Filter(run.input, mask()));
//   }
//
// The table judges the result and queues it under the current image's name,
// "_" and the row's result word. The dialog's handlers are then one line
// each:
//
//   // An option chooses its row (connected once):
//   Operations.onChosen();
//   // Apply:
//   Operations.apply(this, kTexts);
//   // Reset of the shown tab:
//   Operations.resetPanel(tab);
//
// A row's steps run in this order: `early` with the pointer untouched (a
// check whose message must show before the wait cursor, e.g. "no input
// image"), then, under the wait cursor, `check` and `call`. A step refuses
// with run.refuse(text); the call makes, keeps, queues and names through the
// run. A row that runs several server steps keeps each image with
// run.made()/run.keep() and queues only what the user sees; a row that
// answers numbers or writes a file queues nothing and says so in `answer`.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <vector>

#include <QString>

#include "common/SetAndNotify.h"
#include "forms/OperationRunner.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

namespace forms {

struct OperationRow;

// One step of a row: a check, or its call.
using OperationStep = std::function<void(OperationRun& run, const OperationRow& row)>;

// A row's key: the dialog's operation code. Made from the dialog's enum
// class; compares as its number.
struct OperationCode {
  int value = 0;
  constexpr OperationCode() = default;
  constexpr OperationCode(int v) : value(v) {}
  template <class E>
    requires std::is_enum_v<E>
  constexpr OperationCode(E e) : value(static_cast<int>(e)) {}
  template <class E>
    requires std::is_enum_v<E>
  constexpr E as() const {
    return static_cast<E>(value);
  }
  friend constexpr bool operator==(OperationCode a, OperationCode b) = default;
};

// What a row's call leaves for the user.
enum class Answer {
  Image,      // images queued as results
  Spectrum,   // an image, and before it the spectrum it was filtered in, shown log-remapped
  Transform,  // a transform's coefficients, shown log-remapped when it ran forward
  Numbers,    // values shown in a box or a window; nothing queued
  File,       // a file written; nothing queued
};

// What a row's call works on; the table makes it before the call and frees
// it at the end of the Apply unless it is queued.
enum class Input {
  None,         // the call finds its own images
  Current,      // the current image itself (the call makes a new image)
  Copy,         // a working copy of the current image
  CopyOrBlack,  // a copy, or the dialog's black image when the dialog asks for one
};

// One control's value after Reset, written through the common set helpers so
// that the control's handling runs as it does for the user's own action.
struct ControlValue {
  enum class Kind { Check, Option, ListIndex, ListText, Text, Step };
  Kind kind = Kind::Text;
  QWidget* control = nullptr;
  int index = 0;  // Check: 0 or 1; ListIndex: the position (-1 clears)
  QString text;   // ListText, Text
  common::Notify notify = common::Notify::IfChanged;
  std::function<void()> step;  // Step

  void apply() const;
};

ControlValue resetChecked(QAbstractButton* box, bool on,
                          common::Notify notify = common::Notify::IfChanged);
ControlValue resetOption(QAbstractButton* option, common::Notify notify = common::Notify::IfChanged);
ControlValue resetIndex(QComboBox* list, int index, common::Notify notify = common::Notify::IfChanged);
ControlValue resetListText(QComboBox* list, const QString& text,
                           common::Notify notify = common::Notify::IfChanged);
ControlValue resetText(QLineEdit* box, const QString& text,
                       common::Notify notify = common::Notify::IfChanged);
// A step of Reset that is no control's value (a handler the Reset runs).
ControlValue resetStep(std::function<void()> step);

// A row's item in the main window's menus.
struct MenuItem {
  QString group;      // the menu it stands in, by its caption ("Filter")
  QString name;       // the item's control name
  QString text;       // its text
  QString popupText;  // its text in the workspace's popup, where that differs
  bool separated = false;  // a separator stands before it
};

struct OperationRow {
  OperationCode code;
  // The dialog's title while the row is chosen, or its option's text.
  QString caption;
  // Where the row has a menu item of its own: that item.
  MenuItem menu;
  // The result's word: the queued name is the current image's name, "_" and
  // the word; empty where the call names its results itself.
  QString result;
  // The tab or panel the row stands on (0: the dialog has one).
  int panel = 0;
  // The option button that chooses the row, if there is one.
  QAbstractButton* option = nullptr;
  // Shown while the row is chosen, hidden while another row is.
  std::vector<QWidget*> controls;
  // Written by Reset, in this order.
  std::vector<ControlValue> resets;
  // Checks: `early` runs before the wait cursor shows, `check` after.
  OperationStep early;
  OperationStep check;
  OperationStep call;
  Answer answer = Answer::Image;
  Input input = Input::Copy;
  // What choosing the row does besides showing its panel, title and
  // controls (run last).
  std::function<void()> further;
  // Set on the row a click on its panel's tab chooses (where that is not the
  // panel's first row, or its option is selected otherwise than IfChanged):
  // how its option is selected then.
  std::optional<common::Notify> opens;
};

class OperationTable {
 public:
  OperationTable() = default;
  OperationTable(std::initializer_list<OperationRow> rows);

  // Appends a row, or puts it in the place of the row with its code (a
  // code keys one row); answers it.
  OperationRow& add(OperationRow row);

  // The row of that code, or nullptr.
  const OperationRow* byCode(OperationCode code) const;

  // Shows the controls of `row` and hides those of every other row; a
  // control that `row` shares with other rows shows. nullptr hides them all.
  void showControlsOf(const OperationRow* row) const;

  // Connects the option of every row: choosing it chooses the row (choose)
  // and then runs `handler`, if given, with the row. Call once, after the
  // last row is added; the table stays where it is (a member of its dialog)
  // while the options live.
  void onChosen(const std::function<void(const OperationRow&)>& handler = {});

  // Writes the row's Reset values, in order.
  static void reset(const OperationRow& row);
  // Writes the Reset values of every row on `panel`, in row order.
  void resetPanel(int panel) const;

  // Runs `row` as one Apply: `early` with the pointer untouched, then
  // `check` and `call` under `cursor`. Answers true when all ran to the end
  // (what runOperation answers).
  bool run(QWidget* owner, const FailureTexts& texts, const OperationRow& row,
           Cursor cursor = Cursor::Wait) const;

  // The chosen row's code, kept as the dialog's own enum class.
  void choose(OperationCode code) { chosen_ = code; }
  OperationCode chosen() const { return chosen_; }
  template <class E>
    requires std::is_enum_v<E>
  E chosen() const {
    return chosen_.as<E>();
  }
  const OperationRow* chosenRow() const { return byCode(chosen_); }
  // The row a click on `panel`'s tab chooses: the one it `opens`, else the
  // panel's first; nullptr when the panel has none.
  const OperationRow* firstOn(int panel) const;
  // Chooses that row and selects its option (as its `opens` says, else
  // IfChanged); answers it.
  const OperationRow* openPanel(int panel);

  // The dialog's black image for Input::CopyOrBlack: `wanted` says whether
  // the dialog asks for it now, `make` makes it (judged as a call's image).
  void setBlackInput(std::function<bool()> wanted, std::function<int32_t()> make);
  // Whether the table judges a row's result (the last-error code and an
  // image of 0 or less) before queueing it; a table that does not hands
  // every result to the queue as it is, which refuses a failure value itself.
  void setJudgesResults(bool judges) { judges_ = judges; }
  // What Apply shows, before anything else runs, when there is no current
  // image and the dialog does not want its black image; empty (the default):
  // Apply does not ask.
  void setNoInputText(QString text) { noInputText_ = std::move(text); }

  // One Apply of the chosen row: the current-image check (setNoInputText),
  // its checks, its input (Input), its call, then the error code (the one
  // the call judged, else the bridge's), and,
  // unless the row answers numbers or a file, the result judged and queued
  // under the current image's name, "_" and the word (a spectrum first with
  // queue parameter -2; a transform with -2; the intermediates after). No
  // chosen row: nothing runs. Answers what run() answers.
  bool apply(QWidget* owner, const FailureTexts& texts, Cursor cursor = Cursor::Wait) const;

  const std::vector<OperationRow>& rows() const { return rows_; }

 private:
  void frame(OperationRun& run, const OperationRow& row) const;

  std::vector<OperationRow> rows_;
  OperationCode chosen_;
  std::function<bool()> blackWanted_;
  std::function<int32_t()> makeBlack_;
  bool judges_ = true;
  QString noInputText_;
};

}  // namespace forms
