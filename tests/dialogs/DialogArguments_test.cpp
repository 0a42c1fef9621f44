// Every call the dialogs make is one the operation catalogue admits: the
// user opens each dialog's tabs from the menus (and each Utilities
// operation from the workspace's popup), chooses each option, applies with
// the values the dialog starts with, then with each entry of each list it
// shows, one list at a time. The server's console records the calls; each
// recorded call of a catalogued operation is put through the catalogue's own
// argument checks (the ones qeltop makes), so a call the console shows can be
// replayed with qeltop as shown. A call the checks refuse is replayed on the
// server without them: the operation must refuse it too (a list size larger
// than the image is the operation's own refusal, not the catalogue's).
// On each option, every box and list that takes a number is typed into
// through the keyboard ("abc", "1.5", "2.6", "-1", an empty text) and
// applied: each text shows the dialog's message or runs with the very
// number typed, never with another. A text that is no number shows the
// dialog's own line with, under it, the field as the user sees it named on
// the dialog and what it takes, which the other texts bear out: a whole
// number refuses "1.5", a decimal takes it, a range above -1 refuses "-1".
// What the line says the field takes is then tried at its ends and just
// beyond them: a number at an end runs, one just beyond is refused with that
// line under the dialog's (an odd field's step is 2, a decimal's 0.01).
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/restoration/frmRestoration.h"
#include "tests/dialogs/CompressionHarness.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/Forms.h"
#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleLine.h"
#include "tests/support/ConsoleRecorder.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

// Fields whose typed number the console cannot show as typed, by the
// operation run and the control's name (empty: any of its panel). Rounded:
// a fraction runs as its nearest whole number, as the panel has it where it
// writes a fraction there itself (Homomorphic's cutoff, a quarter of the
// image side; Gamma noise's Alpha, "1.25"). Scaled: the weight of the
// specified degradation function reaches the server divided by the
// function's sum.
enum class Shown { Rounded, Scaled };
struct NotAsTyped {
  const char* op;
  const char* control;
  Shown shown;
};
const NotAsTyped kNotAsTyped[] = {{"Homomorphic_Sharpen(", "Combo1", Shown::Rounded},
                                  {"Gamma_Noise(", "", Shown::Rounded},
                                  {"H_image(", "cmbWeight", Shown::Scaled}};

class DialogArguments : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    main = &shownMain();
  }

  // The window in front of the workspace: the dialog the menu item showed.
  QWidget* front() const {
    QMdiSubWindow* w = main->Workspace->activeSubWindow();
    return w ? (w->widget() ? w->widget() : w) : nullptr;
  }

  static QPushButton* applyButton(QWidget* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->isVisible() && b->isEnabled() && b->text().remove('&') == "Apply") return b;
    return nullptr;
  }

  // Closes the viewers of every image but the inputs.
  void closeResults() {
    for (const forms::QueuedImage& q : main->queuedImages())
      if (q.index >= inputs)
        if (forms::frmViewer* v = main->viewerAt(q.index)) v->close();
    processEvents();
  }

  // One Apply: what it ran on the console and the messages it showed,
  // its result windows closed after.
  struct Applied {
    QString lines;
    QStringList messages;
  };
  Applied applyOnce(QPushButton* apply) {
    fakes().messageBox->shown.clear();
    console.take();
    clickShown(apply);
    Applied a;
    a.lines = console.take();
    a.messages = fakes().messageBox->texts();
    closeResults();
    return a;
  }

  void apply(QWidget* dialog, const std::string& where) {
    QPushButton* b = applyButton(dialog);
    if (!b) return;
    fakes().messageBox->shown.clear();
    clickShown(b);
    closeResults();
    check(where);
  }

  // Applies with what the dialog shows, then with each entry of each list it
  // shows, one list at a time (each put back after).
  void sweepLists(QWidget* dialog, const std::string& where) {
    apply(dialog, where);
    for (QComboBox* list : dialog->findChildren<QComboBox*>()) {
      if (!list->isVisible() || !list->isEnabled() || list->count() < 2) continue;
      const int start = list->currentIndex();
      for (int i = 0; i < list->count(); ++i) {
        if (i == start || !chooseListEntryByKeys(list, i)) continue;
        apply(dialog, where + " / " + list->objectName().toStdString() + " = " +
                          list->itemText(i).toStdString());
      }
      if (start >= 0) chooseListEntryByKeys(list, start);
    }
  }

  // Whether `w` takes a number the user types: a box or an editable list
  // shown, enabled and open to typing, that shows a number or offers one.
  static bool takesANumber(QWidget* w) {
    if (!w->isVisible() || !w->isEnabled()) return false;
    const auto number = [](const QString& t) {
      static const QRegularExpression kNumber(R"(^\s*-?[0-9]+(\.[0-9]*)?(/[0-9]+)?\s*$)");
      return kNumber.match(t).hasMatch();
    };
    if (auto* box = qobject_cast<QLineEdit*>(w)) {
      if (box->isReadOnly() || qobject_cast<QComboBox*>(box->parentWidget())) return false;
      return number(box->text());
    }
    auto* list = qobject_cast<QComboBox*>(w);
    if (!list || !list->isEditable()) return false;
    if (number(list->currentText())) return true;
    for (int i = 0; i < list->count(); ++i)
      if (number(list->itemText(i))) return true;
    return false;
  }

  // Whether `typed` runs the same calls as `own` and `again` (two Applies
  // with the control's own text), the numbers that differ between those two
  // (handles) aside.
  static bool sameCalls(const QString& typed, const QString& own, const QString& again) {
    const auto tokens = [](const QString& lines) {
      return lines.split(QRegularExpression("[(), \\n]+"), Qt::SkipEmptyParts);
    };
    const QStringList t = tokens(typed), a = tokens(own), b = tokens(again);
    if (t.size() != a.size() || a.size() != b.size()) return false;
    for (qsizetype i = 0; i < t.size(); ++i)
      if (a[i] == b[i] && t[i] != a[i]) return false;
    return true;
  }

  // Types each text of the table into each control that takes a number,
  // one control at a time, and applies: a text that is no number, a
  // fraction a whole-number field cannot take, a number the operation
  // refuses, each shows a message; a number that runs is the one the
  // console line shows. A control whose "abc" runs the very calls of an
  // Apply with its own text is not read by the option chosen, and is left.
  // The control is put back after.
  void sweepTyping(QWidget* dialog, const std::string& where) {
    QPushButton* apply = applyButton(dialog);
    if (!apply) return;
    std::vector<QWidget*> controls;
    for (QWidget* w : dialog->findChildren<QWidget*>())
      if (takesANumber(w)) controls.push_back(w);
    for (QWidget*& w : controls) {
      auto* list = qobject_cast<QComboBox*>(w);
      auto* box = qobject_cast<QLineEdit*>(w);
      const QString before = list ? list->currentText() : box->text();
      const int beforeEntry = list ? list->currentIndex() : -1;
      const std::string name = w->objectName().isEmpty()
                                   ? "control " + std::to_string(&w - controls.data())
                                   : w->objectName().toStdString();
      const std::string here = where + " / " + name + " typed ";
      // What an Apply with the control's own text runs, twice.
      QString own[2];
      QStringList ownMessages;
      for (QString& lines : own) {
        Applied a = applyOnce(apply);
        lines = a.lines;
        ownMessages = a.messages;
      }
      std::optional<Takes> takes;  // what the refusal of a text that is no number said
      struct Typed {
        const char* text;
        std::optional<double> runs;  // the value a call may run with; none: only a message
      };
      const Typed table[] = {{"abc", std::nullopt}, {"1.5", 1.5}, {"2.6", 2.6}, {"-1", -1.0}, {"", std::nullopt}};
      for (const Typed& t : table) {
        if (!w->isVisible() || !w->isEnabled()) break;
        ASSERT_TRUE(focusOn(w)) << here;
        typeKeys(t.text);
        const auto [lines, messages] = applyOnce(apply);
        check(lines, here + "\"" + t.text + "\"");
        // A message tells of the text typed, never of a list position.
        EXPECT_FALSE(messages.join('\n').contains("Subscript out of range")) << here << "\"" << t.text << "\"";
        // A number the option reads and does not pass runs as the control's own text does.
        const bool passed = !sameCalls(lines, own[0], own[1]);
        checkRefusal(dialog, messages, ownMessages, t.text, passed, takes, here + "\"" + t.text + "\"");
        if (!messages.isEmpty()) continue;
        if (t.text == std::string("abc") && sameCalls(lines, own[0], own[1])) break;  // not read here
        // The number run with: the one typed, or its nearest whole number
        // where the panel's own texts are fractions run so.
        bool rounded = false, scaled = false;
        for (const NotAsTyped& f : kNotAsTyped)
          if (lines.contains(f.op) && (!*f.control || name == f.control))
            (f.shown == Shown::Rounded ? rounded : scaled) = true;
        if (scaled) continue;
        std::vector<double> runs;
        if (t.runs) runs.push_back(*t.runs);
        if (t.runs && rounded) runs.push_back(std::nearbyint(*t.runs));
        // Every value of every call, the arrays' included.
        bool shown = false;
        for (const QString& text : lines.split('\n', Qt::SkipEmptyParts)) {
          const ConsoleLine line = ConsoleLine::parse(text.toStdString());
          if (!qelt::findOp(line.name)) continue;
          for (const std::string& a : line.args) {
            if (!a.empty() && a.front() == '"') continue;  // a text
            std::vector<double> values;
            try {
              values = qelt::reg::parseList(a);
            } catch (const qelt::ArgError&) {
              continue;
            }
            for (double v : values)
              for (double r : runs) shown = shown || std::abs(v - r) <= 1e-6 * std::abs(r);
          }
        }
        EXPECT_TRUE(shown) << here << "\"" << t.text << "\": "
                           << (t.runs ? "ran with another value" : "ran without a message") << ":\n"
                           << lines.toStdString();
      }
      bool roundedHere = false;
      for (const NotAsTyped& f : kNotAsTyped)
        roundedHere = roundedHere || (f.shown == Shown::Rounded && own[0].contains(f.op) && (!*f.control || name == f.control));
      if (takes) sweepEnds(w, apply, *takes, own, roundedHere, here);
      if (!w->isVisible() || !w->isEnabled()) continue;
      if (focusOn(w)) typeKeys(before);
      // An entry chosen again, as the list had it (a typed text chooses none).
      if (beforeEntry >= 0 && list && list->count() > 1) {
        chooseListEntryByKeys(list, (beforeEntry + 1) % list->count());
        chooseListEntryByKeys(list, beforeEntry);
      }
      console.take();
    }
  }

  // What a refusal's second line says the field takes.
  struct Takes {
    QString message;  // the whole message
    QString line;     // its second line
    bool whole = false;
    bool odd = false;
    std::optional<double> lowest;  // none: no lower bound
    bool lowestOpen = false;
    std::optional<double> highest;  // none: no upper bound
    bool highestOpen = false;
  };

  // The line under a refusal that says what a field takes, read: "Mask
  // size: an odd whole number from 3 to 7.", "Low clip: a number at least 0
  // and below 0.975.", "Scale Factor: a number above 0, or a fraction such as
  // 1/4.". None when the line is no such line.
  static std::optional<std::pair<QString, Takes>> readTakes(const QString& line) {
    static const QRegularExpression kTakes(
        R"(^(.+): an? (odd )?(whole )?number(?: from (\S+) to (\S+)| of (\S+) or more| of (\S+) or less|)"
        R"( (above|at least) (\S+)(?: and (below|at most) (\S+))?| below (\S+))?(?:, or a fraction such as 1/4)?\.$)");
    const QRegularExpressionMatch m = kTakes.match(line);
    if (!m.hasMatch()) return std::nullopt;
    Takes t;
    t.line = line;
    t.odd = !m.captured(2).isEmpty();
    t.whole = !m.captured(3).isEmpty();
    const auto number = [&](int i) { return m.captured(i).isEmpty() ? std::nullopt : std::optional<double>(m.captured(i).toDouble()); };
    t.lowest = number(4) ? number(4) : number(6) ? number(6) : number(9);
    t.lowestOpen = m.captured(8) == "above";
    t.highest = number(5) ? number(5) : number(7) ? number(7) : number(11) ? number(11) : number(12);
    t.highestOpen = m.captured(10) == "below" || !m.captured(12).isEmpty();
    return std::make_pair(m.captured(1), t);
  }

  // The texts the user reads on the dialog: its labels, options, check
  // boxes and buttons shown, as a refusal names a field.
  static QStringList captions(QWidget* dialog) {
    QStringList out;
    const auto add = [&](QWidget* w, QString t) {
      if (!w->isVisible()) return;
      t.remove('&');
      t = t.trimmed();
      if (t.endsWith(':')) t.chop(1);
      t = t.trimmed();  // "Blocksize : "
      if (!t.isEmpty()) out << t.toLower();
    };
    for (QLabel* l : dialog->findChildren<QLabel*>()) add(l, l->text());
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) add(b, b->text());
    return out;
  }

  // A message for the text typed: where it is the dialog's own line for a
  // failed Apply and the control's own text runs without a message, the
  // text is the one refused, and the line under it names the field and what
  // it takes; what it takes must hold for the other texts of the table
  // (a number below its range must not run where the option passes it on).
  void checkRefusal(QWidget* dialog, const QStringList& messages, const QStringList& ownMessages,
                    const std::string& typed, bool passed, std::optional<Takes>& takes, const std::string& where) {
    const bool notANumber = typed == "abc" || typed.empty();
    if (!ownMessages.isEmpty()) return;
    if (notANumber && messages.isEmpty()) return;  // not read by the option chosen
    if (!messages.isEmpty()) {
      const QStringList lines = messages.front().split('\n');
      if (!refusalLines.contains(lines.front())) {
        EXPECT_FALSE(notANumber && lines.size() > 1 && readTakes(lines.back()))
            << where << ": a field's refusal under another line: " << messages.join('|').toStdString();
        return;
      }
      if (notANumber) {
        ASSERT_EQ(lines.size(), 2) << where << ": " << messages.join('|').toStdString();
        const auto read = readTakes(lines[1]);
        ASSERT_TRUE(read) << where << ": " << lines[1].toStdString();
        EXPECT_TRUE(captions(dialog).contains(read->first.toLower()))
            << where << ": \"" << read->first.toStdString() << "\" is no caption the dialog shows";
        Takes t = read->second;
        t.message = messages.front();
        // Both texts that are no number say the same.
        if (takes) {
          EXPECT_EQ(takes->message, t.message) << where;
        }
        takes = t;
      }
    }
    if (!takes) return;
    if (typed == "1.5" && !takes->whole && inside(*takes, 1.5)) {
      EXPECT_FALSE(!messages.isEmpty() && messages.front() == takes->message)
          << where << ": a decimal field refuses a fraction: " << takes->message.toStdString();
    }
    if (typed == "-1" && passed && takes->lowest && (*takes->lowest > -1 || (takes->lowestOpen && *takes->lowest == -1))) {
      EXPECT_FALSE(messages.isEmpty()) << where << ": runs below what the field takes: " << takes->message.toStdString();
    }
  }

  // Whether `v` is a number the line says the field takes.
  static bool inside(const Takes& t, double v) {
    if ((t.whole || t.odd) && v != std::floor(v)) return false;
    if (t.odd && std::fmod(v, 2) == 0) return false;
    if (t.lowest && (t.lowestOpen ? v <= *t.lowest : v < *t.lowest)) return false;
    if (t.highest && (t.highestOpen ? v >= *t.highest : v > *t.highest)) return false;
    return true;
  }

  // The stated range tried at its ends and just beyond, typed into the
  // field as the user types: a number at an end runs without a message, a
  // number just beyond it is refused with the field's line under the
  // dialog's, unless the option runs the very calls of the field's own text
  // with it (it reads the field and passes it on to nothing). The ends a
  // photograph's sizes never reach, beyond 4096, are left: a run there says
  // nothing of the line. A whole number's step is 1 (2 for odd ones), a
  // decimal's 0.01; an open end is the number beyond, and the number inside
  // that runs is half way to the other end, or 1 inside it at most.
  void sweepEnds(QWidget* w, QPushButton* apply, const Takes& takes, const QString (&own)[2], bool rounded,
                 const std::string& here) {
    // A number the panel runs as its nearest whole number steps by 1.
    const double step = takes.odd ? 2 : takes.whole || rounded ? 1 : 0.01;
    struct Try {
      double value;
      bool runs;
    };
    std::vector<Try> tries;
    const auto end = [&](std::optional<double> bound, bool open, std::optional<double> other, double outward) {
      if (!bound || std::abs(*bound) > 4096) return;
      if (open) {
        tries.push_back({*bound - outward * (other ? std::min(1.0, std::abs(*other - *bound) / 2) : 1.0), true});
        tries.push_back({*bound, false});
      } else {
        tries.push_back({*bound, true});
        tries.push_back({*bound + outward * step, false});
      }
    };
    end(takes.lowest, takes.lowestOpen && !takes.whole, takes.highest, -1);
    end(takes.highest, takes.highestOpen && !takes.whole, takes.lowest, +1);
    for (const Try& t : tries) {
      if (!w->isVisible() || !w->isEnabled()) return;
      ASSERT_EQ(inside(takes, t.value), t.runs) << here << t.value;
      const QString text = QString::number(t.value, 'g', 12);
      ASSERT_TRUE(focusOn(w)) << here;
      typeKeys(text);
      const auto [lines, messages] = applyOnce(apply);
      const std::string where = here + "\"" + text.toStdString() + "\" (" + takes.line.toStdString() + ")";
      check(lines, where);
      if (t.runs) {
        EXPECT_EQ(messages, QStringList{}) << where << ": an end of the range is refused";
      } else if (messages.isEmpty() && sameCalls(lines, own[0], own[1])) {
        continue;  // not passed on by the option chosen
      } else {
        ASSERT_FALSE(messages.isEmpty()) << where << ": runs beyond the range:\n" << lines.toStdString();
        // The reason lines follow the dialog's: the field's among them.
        EXPECT_TRUE(messages.front().split('\n').mid(1).contains(takes.line))
            << where << ": refused without the field's line: " << messages.join('|').toStdString();
      }
    }
  }

  // Every option shown on the dialog's tab, each chosen and swept.
  void sweep(QWidget* dialog, const std::string& where) {
    sweepLists(dialog, where);
    sweepTyping(dialog, where);
    for (QRadioButton* option : dialog->findChildren<QRadioButton*>()) {
      // The options of the other tabs lie outside the dialog.
      const QPoint at = option->mapTo(ownWindow(option), QPoint(4, option->height() / 2));
      if (!option->isVisible() || !option->isEnabled() || !ownWindow(option)->rect().contains(at)) continue;
      clickOption(option);
      sweepLists(dialog, where + " / " + option->text().remove('&').toStdString());
      sweepTyping(dialog, where + " / " + option->text().remove('&').toStdString());
    }
  }

  // Runs the recorded calls through the catalogue's checks: each line of a
  // catalogued operation, with every value it shows, arrays included.
  void check(const std::string& where) { check(console.take(), where); }
  void check(const QString& lines, const std::string& where) {
    for (const QString& text : lines.split('\n', Qt::SkipEmptyParts)) {
      const ConsoleLine line = ConsoleLine::parse(text.toStdString());
      if (line.name.empty()) continue;  // not a call: a note of the operation before
      const qelt::OpInfo* op = qelt::findOp(line.name);
      if (!op) continue;  // the viewers' display calls
      ++checkedCalls[line.name];
      std::vector<std::string> args;
      // The images stay handles here: the checks do not read them.
      if (!line.qeltopArgs(*op, [](int32_t h, size_t) { return std::to_string(h); }, args)) {
        ADD_FAILURE() << where << ": the console line does not fit the record: " << text.toStdString();
        continue;
      }
      // The rules read the first image: the call's own while it lives, else
      // the dialog's input (the copies the bridge frees have its size).
      qelt::ImagePtr first;
      for (size_t i = 0; i < op->params.size() && !first; ++i)
        if (op->params[i].kind == qelt::ParamKind::Image) {
          first = stored(static_cast<int32_t>(std::strtol(args[i].c_str(), nullptr, 10)));
          if (!first) first = stored(input);
        }
      try {
        qelt::reg::checkRanges(*op, args, first.get());
      } catch (const qelt::ArgError& e) {
        if (operationRuns(*op, args))
          ADD_FAILURE() << where << ": " << text.toStdString() << ": " << e.what();
      }
    }
  }

  // Whether the operation runs with these arguments, the catalogue's checks
  // left out: each image given as a file of the image it names (of the
  // dialog's input where the call's own is gone).
  bool operationRuns(const qelt::OpInfo& op, std::vector<std::string> args) {
    for (size_t i = 0; i < op.params.size(); ++i) {
      if (op.params[i].kind != qelt::ParamKind::Image) continue;
      qelt::ImagePtr im = stored(static_cast<int32_t>(std::strtol(args[i].c_str(), nullptr, 10)));
      if (!im) im = stored(input);
      args[i] = files.filePath(QString("replay%1.elt").arg(i)).toStdString();
      qelt::io::writeImageFile(*im, args[i], qelt::IF_ELT);
    }
    qelt::ImagingServer server;
    qelt::OpCall call{server, args, {}, {}, false};
    bool ran = false;
    qelt::lastFailureReason().clear();
    try {
      const qelt::OpResult r = op.run(call);
      if (op.returnsImage) {
        ran = r.image != 0 && r.image != -1;
        if (r.image > 0 && !op.inPlace) server.Delete_Image(r.image);
      } else {
        ran = qelt::lastFailureReason().empty() && !op.failedWith(r.value);
      }
    } catch (const std::exception&) {
      ran = false;
    }
    for (int32_t h : call.outputs)
      if (h > 0) server.Delete_Image(h);
    for (int32_t h : call.inputs) server.Delete_Image(h);
    qelt::lastFailureReason().clear();
    qelt::Console::instance().take();  // the replay's own lines
    return ran;
  }

  // Chooses each item of `menu` (and of its submenus) from the menu bar or
  // the popup, and sweeps the dialog it brings to the front.
  void sweepMenu(QMenu* menu, const std::function<bool(QAction*)>& choose, const std::string& where) {
    for (QAction* item : menu->actions()) {
      if (item->isSeparator() || !item->isVisible()) continue;
      const std::string here = where + " > " + item->text().remove('&').toStdString();
      if (item->menu()) {
        sweepMenu(item->menu(), choose, here);
        continue;
      }
      if (!item->isEnabled()) continue;
      if (!choose(item)) {
        ADD_FAILURE() << here << " could not be chosen";
        continue;
      }
      processEvents();
      check(here);  // what choosing the item ran
      if (QWidget* dialog = front()) sweep(dialog, here);
    }
  }

  // One of the menu bar's operation menus.
  void sweepMenuBar(const char* name) {
    QMenu* menu = main->findChild<QMenu*>(name);
    ASSERT_NE(menu, nullptr) << name;
    sweepMenu(menu, [this](QAction* a) { return chooseMenuItem(main->menuBar(), a); }, name);
  }

  // The workspace's Utilities popup, opened by a right click on the
  // workspace's background before each choice.
  void sweepUtilities() {
    sweepMenu(
        main->popmnuUtilities,
        [this](QAction* a) {
          QWidget* area = main->Workspace->viewport();
          rightClick(area, QPoint(area->width() - 4, area->height() - 4));
          return chooseMenuItem(main->popmnuUtilities, a);
        },
        "Utilities");
  }

  // A colour image and a grey one, 24 x 40, queued as files; the grey one
  // is current.
  void queueInputs() {
    const int32_t colour =
        storeByteImage(24, 40, 3, [](int b, int r, int c) { return (40 * b + 9 * r + 5 * c) % 256; });
    input = storeGray(24, 40, [](int r, int c) { return (r > 6 && r < 18 && c > 10 && c < 30) ? 200 : 30 + r; });
    main->AddImage2Queue(colour, "colour", -1);
    main->AddImage2Queue(input, "grey", -1);
    processEvents();
    inputs = 2;
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("grey"));
    processEvents();
    console.clear();
  }

  // Each of `ops` was called at least once.
  void expectCalled(std::initializer_list<const char*> ops) {
    for (const char* op : ops) EXPECT_GT(checkedCalls[op], 0) << op << " was never called";
  }

  // The texts of the message boxes shown, one a line.
  static std::string shownTexts() {
    std::string out;
    for (const platform::MessageBoxRequest& m : fakes().messageBox->shown) out += m.text.toStdString() + "\n";
    return out;
  }

  // Chooses the Utilities operation `caption` from the workspace's popup.
  bool chooseUtility(const QString& caption) {
    std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
      for (QAction* a : menu->actions()) {
        if (a->menu()) {
          if (QAction* inner = find(a->menu())) return inner;
        } else if (a->text().remove('&') == caption) {
          return a;
        }
      }
      return nullptr;
    };
    QAction* item = find(main->popmnuUtilities);
    if (!item) return false;
    QWidget* area = main->Workspace->viewport();
    rightClick(area, QPoint(area->width() - 4, area->height() - 4));
    const bool chosen = chooseMenuItem(main->popmnuUtilities, item);
    processEvents();
    return chosen;
  }

  // The last console line of `name`.
  std::string lastCall(const char* name) {
    std::string found;
    for (const QString& text : console.lines())
      if (text.startsWith(QString(name) + "(")) found = text.toStdString();
    return found;
  }

  // Runs the console line `text` with qeltop, each image it names read from
  // a file holding `image`, and answers its image result (null when it
  // failed: the reason in `why`).
  qelt::ImagePtr replay(const std::string& text, int32_t image, std::string& why) {
    const ConsoleLine line = ConsoleLine::parse(text);
    const qelt::OpInfo* op = qelt::findOp(line.name);
    std::vector<std::string> args;
    if (!op || !line.qeltopArgs(*op, [&](int32_t, size_t i) {
          const std::string file = files.filePath(QString("in%1.elt").arg(i)).toStdString();
          qelt::io::writeImageFile(*stored(image), file, qelt::IF_ELT);
          return file;
        }, args)) {
      why = "the line does not fit qeltop's record";
      return nullptr;
    }
    QStringList words{QString::fromStdString(line.name)};
    for (const std::string& a : args) words << QString::fromStdString(a);
    const QString out = files.filePath("replayed.elt");
    QFile::remove(out);
    words << "-o" << out;
    QProcess qeltop;
    qeltop.setProcessChannelMode(QProcess::MergedChannels);
    qeltop.start(QELTOP_PATH, words);
    qeltop.waitForFinished(60000);
    why = qeltop.readAll().toStdString();
    if (qeltop.exitStatus() != QProcess::NormalExit || qeltop.exitCode() != 0) return nullptr;
    qelt::ImagingServer server;
    return stored(server.Read_Image(out.toStdString()));
  }

  // The image the last Apply queued.
  int32_t lastQueued() const {
    const std::vector<forms::QueuedImage> queued = main->queuedImages();
    return queued.empty() ? 0 : queued.back().handle;
  }

  forms::frmMain* main = nullptr;
  ConsoleRecorder console;
  QTemporaryDir files;
  int32_t input = 0;
  int inputs = 0;  // queue slots below this hold the inputs
  std::map<std::string, int> checkedCalls;
  // The dialog's own first line of a failed Apply.
  QStringList refusalLines;
};

TEST_F(DialogArguments, Analysis) {
  refusalLines = {"please check you input parameter(s)."};
  queueInputs();
  sweepMenuBar("mnuAnalysis");
  expectCalled({"Zoom", "Edge_Detect_Filter", "MorphErode", "MorphDilate", "MorphOpen", "MorphClose"});
}

TEST_F(DialogArguments, Enhancement) {
  refusalLines = {"please check you input parameter(s)."};
  queueInputs();
  sweepMenuBar("mnuEnhancment");
  expectCalled({"Histogram_Local_Equalization"});
}

TEST_F(DialogArguments, Restoration) {
  refusalLines = {"Please check your input parameter(s)."};
  queueInputs();
  sweepMenuBar("mnuRestortation");
  expectCalled({"Median_Filter"});
}

TEST_F(DialogArguments, Compression) {
  refusalLines = {"Type mismatch", "Overflow"};
  queueInputs();
  sweepMenuBar("mnuCompression");
  expectCalled({"Transform_compression", "DPC_Compression"});
}

// Utilities on the grey image, then on the colour one (the colour
// conversions run only on three bands).
TEST_F(DialogArguments, Utilities) {
  refusalLines = {"Exception captured with error message: Type mismatch", "Exception captured with error message: Overflow"};
  queueInputs();
  sweepUtilities();
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("colour"));
  processEvents();
  input = main->GetCurrentImage();
  sweepUtilities();
  expectCalled({"Spatial_Quant", "Median_Filter", "Luminance_Image", "ColorXform"});
}

// The Specify a Blur mask the user edits is on the console with its
// values, so qeltop replays the line on the same image to the same result,
// for masks of both parities of their sides, square or not.
TEST_F(DialogArguments, AMaskLineReplaysWithQeltopToTheDialogsResult) {
  queueInputs();
  ASSERT_TRUE(chooseUtility("Specify a Blur"));
  auto& u = ::frmUtilities();
  struct Case {
    int height, width;
    const char* typed;  // into the mask's first cell
  };
  for (const Case& c : {Case{3, 3, "7"}, Case{3, 5, "3"}, Case{7, 3, "9"}, Case{11, 11, "5"}}) {
    SCOPED_TRACE(std::to_string(c.height) + " x " + std::to_string(c.width));
    ASSERT_TRUE(chooseListEntryByKeys(u.ComboSpecifyBlur[0], u.ComboSpecifyBlur[0]->findText(QString::number(c.height))));
    ASSERT_TRUE(chooseListEntryByKeys(u.ComboSpecifyBlur[1], u.ComboSpecifyBlur[1]->findText(QString::number(c.width))));
    clickShown(u.CommandEditMask);
    auto* editor = forms::loadedForm<forms::frmSpecifyBlur>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(focusOn(editor->Cells[0]));
    typeKeys(c.typed);
    clickShown(editor->OK);
    processEvents();
    console.clear();
    fakes().messageBox->shown.clear();
    clickShown(applyButton(&u));
    ASSERT_EQ(shownTexts(), "");
    const std::string text = lastCall("Specify_Filter");
    // The mask as applied: the typed value first, the height x width values.
    const ConsoleLine line = ConsoleLine::parse(text);
    ASSERT_EQ(line.args.size(), 5u) << text;
    const std::vector<double> mask = qelt::reg::parseList(line.args[3]);
    ASSERT_EQ(mask.size(), size_t(c.height * c.width)) << text;
    EXPECT_EQ(mask[0], std::stod(c.typed)) << text;
    std::string why;
    const qelt::ImagePtr replayed = replay(text, input, why);
    ASSERT_TRUE(replayed) << text << ": " << why;
    const qelt::ImagePtr shown = stored(lastQueued());
    ASSERT_TRUE(shown);
    ASSERT_EQ(replayed->dataType, shown->dataType);
    EXPECT_EQ(cv::norm(replayed->bands[0], shown->bands[0], cv::NORM_INF), 0) << text;
    closeResults();
  }
}

// High Pass (Butterworth) on an FFT spectrum shows the call qeltop takes,
// five values, and its replay gives the dialog's filtered spectrum.
TEST_F(DialogArguments, ButterworthHighReplaysWithQeltopToTheDialogsSpectrum) {
  const int32_t image = storeGray(32, 48, [](int r, int c) { return (7 * r + 3 * c + (r * c) % 11) % 256; });
  main->AddImage2Queue(image, "waves", -1);
  processEvents();
  clickOption(main->CheckLockInput);  // results become current
  ASSERT_FALSE(main->CheckLockInput->isChecked());
  QAction* transforms = main->findChild<QAction*>("mnuAnalysisTransforms");
  ASSERT_TRUE(transforms && chooseMenuItem(main->menuBar(), transforms));
  processEvents();
  auto& a = ::frmAnalysis();
  ASSERT_TRUE(focusOn(a.BlackSizeTF));
  typeKeys("16");
  clickShown(applyButton(&a));  // the FFT is the first transform
  ASSERT_EQ(shownTexts(), "");
  const int32_t spectrum = main->GetCurrentImage();
  ASSERT_NE(spectrum, image);
  clickOption(main->CheckLockInput);  // the spectrum stays current
  ASSERT_TRUE(main->CheckLockInput->isChecked());
  clickOption(a.Highpass);
  ASSERT_TRUE(chooseListEntryByKeys(a.filtertype_low_high_pass, 1));  // Butterworth
  for (const char* cutoff : {"4", "7"}) {
    SCOPED_TRACE(cutoff);
    ASSERT_TRUE(focusOn(a.low_high_cut_freq));
    typeKeys(cutoff);
    console.clear();
    clickShown(applyButton(&a));
    ASSERT_EQ(shownTexts(), "");
    const std::string text = lastCall("Butterworth_High");
    ASSERT_EQ(ConsoleLine::parse(text).args.size(), 5u) << text;
    // The filtered spectrum is queued before its inverse.
    const std::vector<forms::QueuedImage> queued = main->queuedImages();
    ASSERT_GE(queued.size(), 2u);
    const qelt::ImagePtr shown = stored(queued[queued.size() - 2].handle);
    std::string why;
    const qelt::ImagePtr replayed = replay(text, spectrum, why);
    ASSERT_TRUE(replayed) << text << ": " << why;
    ASSERT_TRUE(shown);
    ASSERT_EQ(replayed->bands.size(), shown->bands.size());
    for (size_t b = 0; b < shown->bands.size(); ++b)
      EXPECT_EQ(cv::norm(replayed->bands[b], shown->bands[b], cv::NORM_INF), 0) << text;
    ASSERT_EQ(main->GetCurrentImage(), spectrum);
  }
}

// Pratt's figure of merit takes the scale factor the user types into its
// list, in the Analysis dialog and in Utilities: an entry's text is that
// entry's value, another number is taken as typed, a fraction "p/q" or a
// decimal. One ideal edge pixel and one detected two columns away give
// 1 / (1 + 4 a) for the factor a. A text that is no number shows the
// dialog's message with the field and what it takes, and empties the
// result box: no merit is shown for it.
TEST_F(DialogArguments, PrattMeritTakesTheTypedScaleFactor) {
  main->AddImage2Queue(storeGray(5, 7, [](int r, int c) { return r == 2 && c == 2 ? 255 : 0; }), "ideal", -1);
  main->AddImage2Queue(storeGray(5, 7, [](int r, int c) { return r == 2 && c == 4 ? 255 : 0; }), "detected", -1);
  processEvents();
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("ideal"));
  processEvents();
  struct Case {
    const char* typed;
    double factor;  // 0: refused
  };
  const Case cases[] = {{"1/9", 1.0 / 9}, {"1/2", 0.5}, {"1/4", 0.25}, {"0.3", 0.3}, {"2.6", 2.6},
                        {"7/3", 7.0 / 3}, {"abc", 0},     {"", 0},       {"1/0", 0}};
  const auto sweep = [&](QComboBox* list, QLabel* result, QPushButton* apply, const QString& refusal) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      // A refusal comes after a merit shown.
      if (c.factor == 0) {
        ASSERT_TRUE(focusOn(list));
        typeKeys("1/2");
        clickShown(apply);
        ASSERT_EQ(result->text(), "0.3333");
      }
      ASSERT_TRUE(focusOn(list));
      typeKeys(c.typed);
      console.clear();
      fakes().messageBox->shown.clear();
      clickShown(apply);
      const std::string text = lastCall("Pratt_Merit");
      if (c.factor == 0) {
        EXPECT_EQ(shownTexts(),
                  refusal.toStdString() + "\nScale Factor: a number above 0, or a fraction such as 1/4.\n");
        EXPECT_EQ(text, "");
        EXPECT_EQ(result->text(), "");
        continue;
      }
      EXPECT_EQ(shownTexts(), "");
      const ConsoleLine line = ConsoleLine::parse(text);
      ASSERT_EQ(line.args.size(), 3u) << text;
      EXPECT_DOUBLE_EQ(std::stod(line.args[2]), c.factor) << text;
      EXPECT_EQ(result->text(), QString::number(1 / (1 + 4 * c.factor), 'f', 4));
    }
  };
  {
    SCOPED_TRACE("Analysis");
    QAction* edges = main->findChild<QAction*>("mnuAnalysisEdgeLineDetection");
    ASSERT_TRUE(edges && chooseMenuItem(main->menuBar(), edges));
    processEvents();
    auto& a = ::frmAnalysis();
    clickOption(a.PrattMerit);
    ASSERT_TRUE(chooseListEntryByKeys(a.ImList4, a.ImList4->findText("ideal")));
    ASSERT_TRUE(chooseListEntryByKeys(a.ImList5, a.ImList5->findText("detected")));
    sweep(a.cmbPrattScaleFactor, a.lblPrattResult, applyButton(&a), "please check you input parameter(s).");
  }
  {
    SCOPED_TRACE("Utilities");
    ASSERT_TRUE(chooseUtility("Pratt Figure of Merit"));
    auto& u = ::frmUtilities();
    ASSERT_TRUE(chooseListEntryByKeys(u.cmbEDImages, u.cmbEDImages->findText("detected")));
    sweep(u.cmbPrattScaleFactor, u.lblPrattResult, u.OK, "Exception captured with error message: Type mismatch");
  }
}

// A text that a field cannot take, typed as the user does, is refused with
// the dialog's line and, under it, the field's caption and what it takes;
// nothing runs, nothing is queued and the image stays as it was: the mean
// filter's mask size "7px", a cell of the Laplacian mask "0.5" (OK refuses
// it, the editor stays open), JPEG's quality "85.5", a Restoration and an
// Enhancement mask size.
TEST_F(DialogArguments, ARefusedTextNamesTheFieldAndWhatItTakes) {
  queueInputs();
  const cv::Mat before = stored(input)->bands[0].clone();
  // What the user typed into and the button clicked.
  struct Typed {
    QWidget* field = nullptr;
    QAbstractButton* apply = nullptr;
  };
  const auto fromMenuBar = [this](const char* item) {
    QAction* a = main->findChild<QAction*>(item);
    EXPECT_TRUE(a && chooseMenuItem(main->menuBar(), a)) << item;
    processEvents();
  };
  struct Case {
    const char* what;
    std::function<Typed()> open;  // opens the dialog as the user does
    const char* typed;
    QString message;
  };
  const Case cases[] = {
      {"Utilities Mean",
       [&] {
         EXPECT_TRUE(chooseUtility("Mean"));
         auto& u = ::frmUtilities();
         return Typed{u.ComboMean, u.OK};
       },
       "7px",
       "Exception captured with error message: Type mismatch\n"
       "Mean filter mask size: a whole number from 1 to 11."},
      {"Utilities Laplacian mask cell",
       [&] {
         EXPECT_TRUE(chooseUtility("Laplacian filter"));
         clickOption(::frmUtilities().OptionLaplacianFilter[0]);
         processEvents();
         auto* editor = forms::loadedForm<forms::frmLaplacianFilter>();
         EXPECT_NE(editor, nullptr);
         // The second cell of the second row.
         return editor ? Typed{editor->Cells[4], editor->OK} : Typed{};
       },
       "0.5",
       "Exception captured with error message: Type mismatch\n"
       "Row 2, column 2: a whole number from -32768 to 32767."},
      {"Compression JPEG quality",
       [&] {
         fromMenuBar("mnuCompLossy");
         auto& d = ::frmCompression();
         clickOption(d.CommandOptions[static_cast<int>(forms::CompressionOp::Jpeg)]);
         return Typed{d.ComboBox[0], d.OK};
       },
       "85.5", "Type mismatch\nQuality: a whole number from 1 to 100."},
      {"Restoration arithmetic mean mask size",
       [&] {
         fromMenuBar("mnuResSpatialFilters");
         auto& d = ::frmRestoration();
         clickOption(d.ArithmeticSF);
         return Typed{d.MaskSizeMF, d.Apply};
       },
       "4.5", "Please check your input parameter(s).\nMask Size: a whole number from 1 to 11."},
      {"Enhancement mean filter mask size",
       [&] {
         fromMenuBar("mnuEnhanceSmoothing");
         auto& d = ::frmEnhancement();
         clickOption(d.CommandOptions[static_cast<size_t>(forms::EnhancementOp::MeanFilter)]);
         return Typed{d.Combo1, d.OK};
       },
       "abc", "please check you input parameter(s).\nMask size: a whole number from 1 to 11."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("grey"));
    processEvents();
    const Typed t = c.open();
    ASSERT_NE(t.field, nullptr);
    ASSERT_TRUE(t.field->isVisible());
    ASSERT_TRUE(focusOn(t.field));
    typeKeys(c.typed);
    const size_t queued = main->queuedImages().size();
    const size_t live = liveImages();
    fakes().messageBox->shown.clear();
    console.clear();
    clickShown(t.apply);
    processEvents();
    EXPECT_EQ(shownTexts(), c.message.toStdString() + "\n");
    // No operation ran: at most the Apply's working copy was taken and freed.
    QStringList ran;
    for (const QString& line : console.lines())
      if (!line.startsWith("Duplicate_Image(") && !line.startsWith("Delete_Image(")) ran << line;
    EXPECT_EQ(ran, QStringList{});
    EXPECT_EQ(main->queuedImages().size(), queued);
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(cv::norm(stored(input)->bands[0], before, cv::NORM_INF), 0);
    // A mask editor stays open on the refused cell.
    if (auto* editor = forms::loadedForm<forms::frmLaplacianFilter>()) {
      EXPECT_TRUE(editor->isVisible());
      clickShown(editor->Cancel);
      processEvents();
    }
  }
}

// A refusal says why under the dialog's line, as the user meets it: a
// number outside what its field takes, typed into the field, is refused with
// the field's line under the line the dialog shows for the failure (the error
// table's text for the call's code where the call fails, the dialog's own
// where the row refuses it, both as they were), and a missing image with the
// picker it is missing from. Nothing is queued.
TEST_F(DialogArguments, EveryRefusalSaysWhyOnItsSecondLine) {
  queueInputs();
  main->AddImage2Queue(storeGray(7, 9, [](int r, int c) { return 10 * r + c; }), "small", -1);
  main->AddImage2Queue(storeGray(24, 40, [](int r, int c) { return r == c ? 255 : 0; }), "edges", -1);
  processEvents();
  inputs = 4;  // the results are closed after each case, these stay
  const auto fromMenuBar = [this](const char* item) {
    QAction* a = main->findChild<QAction*>(item);
    EXPECT_TRUE(a && chooseMenuItem(main->menuBar(), a)) << item;
    processEvents();
  };
  // The field typed into (none: nothing is typed) and the button clicked.
  struct Typed {
    QWidget* field = nullptr;
    QAbstractButton* apply = nullptr;
  };
  const auto enhancement = [&](const char* item, forms::EnhancementOp op, int list) {
    return [=, this] {
      fromMenuBar(item);
      auto& d = ::frmEnhancement();
      clickOption(d.CommandOptions[static_cast<size_t>(op)]);
      QComboBox* lists[] = {d.Combo1, d.Combo2, d.Combo3, d.Combo4, d.Combo5};
      return Typed{lists[list], d.OK};
    };
  };
  const auto compression = [&](forms::CompressionOp op, int list) {
    return [=] {
      auto& d = ::frmCompression();
      chooseMethod(d, static_cast<int>(op));
      return Typed{d.ComboBox[static_cast<size_t>(list)], d.OK};
    };
  };
  const auto utility = [&](const char* caption, std::function<QWidget*(forms::frmUtilities&)> field) {
    return [=, this] {
      EXPECT_TRUE(chooseUtility(caption)) << caption;
      auto& u = ::frmUtilities();
      return Typed{field(u), u.OK};
    };
  };
  const auto analysis = [&](const char* item, std::function<QWidget*(forms::frmAnalysis&)> choose) {
    return [=, this] {
      fromMenuBar(item);
      auto& a = ::frmAnalysis();
      return Typed{choose(a), applyButton(&a)};
    };
  };
  const auto restoration = [&](const char* item, std::function<QWidget*(forms::frmRestoration&)> choose) {
    return [=, this] {
      fromMenuBar(item);
      auto& d = ::frmRestoration();
      return Typed{choose(d), d.Apply};
    };
  };
  using EOp = forms::EnhancementOp;
  using COp = forms::CompressionOp;
  const QString check = "please check you input parameter(s).";
  struct Case {
    const char* typed;
    std::function<Typed()> open;
    QString message;
  };
  const Case cases[] = {
      // Fields that pass their number to a server operation, named with its range.
      {"0", enhancement("mnuEnhanceHistograms", EOp::AceII, 2), "error #1036: OBJECT CROP OPERATION ERROR\nKernel size: a whole number from 1 to 81."},
      {"0", enhancement("mnuEnhanceHistograms", EOp::LogAce, 2), "error #1036: OBJECT CROP OPERATION ERROR\nKernel size: a whole number from 1 to 81."},
      {"0", enhancement("mnuEnhanceHistograms", EOp::LocalEqualization, 0),
       "error #1036: OBJECT CROP OPERATION ERROR\nBlock Size: a whole number from 1 to 81."},
      {"0", enhancement("mnuEnhanceHistograms", EOp::AdaptiveContrast, 2), "Error value1037 not set yet.\nKernel size: a whole number from 1 to 81."},
      // Numbers inside the line the field had, which the call refuses.
      {"1", utility("Histogram Stretch", [](forms::frmUtilities& u) { return u.ComboHistogramStretch[2]; }),
       "error #1036: OBJECT CROP OPERATION ERROR\nLow clip percent: a number at least 0 and below 0.97."},
      {"4", enhancement("mnuEnhanceSmoothing", EOp::GaussianFilter, 0), "error #1036: OBJECT CROP OPERATION ERROR\nMask size: an odd whole number from 3 to 7."},
      {"41", utility("Spatial Quant", [](forms::frmUtilities& u) { return u.ComboSpatialQuantization[1]; }),
       "error #3: unknown error.\nTo width: a whole number from 1 to 40.\nTo height: a whole number from 1 to 24."},
      {"20.1", analysis("mnuAnalysisSegmentation", [this](forms::frmAnalysis& a) { clickOption(a.FuzzyC); return a.Variance_fuzzyc; }),
       "error #1022: FUZZYC SEGMENT OPERATION ERROR\nThe Gaussian kernel variance (0 - 20.0): a number from 0 to 20."},
      // Refusals that gave no reason.
      {"0", compression(COp::Jpeg, 0), "error #1036: OBJECT CROP OPERATION ERROR\nQuality: a whole number from 1 to 100."},
      {"101", compression(COp::Jpeg, 0), "error #1036: OBJECT CROP OPERATION ERROR\nQuality: a whole number from 1 to 100."},
      {"1e3", compression(COp::Jpeg, 0), "error #1036: OBJECT CROP OPERATION ERROR\nQuality: a whole number from 1 to 100."},
      {"0", compression(COp::Btc, 0), "error #1036: OBJECT CROP OPERATION ERROR\nBlocksize: a whole number from 2 to 256."},
      {"512", compression(COp::Btc, 0), "error #1036: OBJECT CROP OPERATION ERROR\nBlocksize: a whole number from 2 to 256."},
      {"1000", compression(COp::Zonal, 2), "error #1036: OBJECT CROP OPERATION ERROR\nApprx. Compress Ratio (block size dependent): a number from 1 to 256."},
      {"0.5", compression(COp::Zonal, 2), "error #1036: OBJECT CROP OPERATION ERROR\nApprx. Compress Ratio (block size dependent): a number from 1 to 256."},
      {"85.5", analysis("mnuAnalysisGeometry", [this](forms::frmAnalysis& a) { clickOption(a.Zoom); return a.ZoomFact; }),
       check + "\nBy: a number from 0.01 to 10.5."},
      {"", utility("Pratt Figure of Merit", [](forms::frmUtilities&) { return nullptr; }),
       "Exception Captured in check_Input_Image\nNo image is chosen in \"Edge Detection Image\"."},
      {"", analysis("mnuAnalysisGeometry", [this](forms::frmAnalysis& a) { clickOption(a.Paste); return nullptr; }),
       check + "\nNo image is chosen in \"Paste\"."},
      {"-1", restoration("mnuResSpatialFilters", [this](forms::frmRestoration& d) { clickOption(d.MMSE); return d.NoiseVarianceAF; }),
       "Error value1038 not set yet.\nNoise variance: a number of 0 or more."},
      {"-1", restoration("mnuResFreqFilters", [this](forms::frmRestoration& d) { clickOption(d.Option6); clickOption(d.speciafy_a_function); return d.cmbK; }),
       "No FFT Transform found. Can not perform the operation.\nK: a number of 0 or more."},
      {"-1", restoration("mnuResFreqFilters", [this](forms::frmRestoration& d) { clickOption(d.FInverse); clickOption(d.speciafy_a_function); return d.freqfilter_cutoff_freq; }),
       "No FFT Transform found. Can not perform the operation.\nCutoff frequency: a number of 0 or more."},
      {"0", utility("Checkerboard", [](forms::frmUtilities& u) { return u.ComboCheckerboard[4]; }),
       "error #3: unknown error.\nCell height: a whole number of 1 or more."},
      {"0", analysis("mnuAnalysisEdgeLineDetection", [this](forms::frmAnalysis& a) {
         clickOption(a.PrattMerit);
         EXPECT_TRUE(chooseListEntryByKeys(a.ImList4, a.ImList4->findText("edges")));
         EXPECT_TRUE(chooseListEntryByKeys(a.ImList5, a.ImList5->findText("edges")));
         return a.cmbPrattScaleFactor;
       }), "error #3: unknown error.\nScale Factor: a number above 0, or a fraction such as 1/4."},
      {"", utility("Add", [this](forms::frmUtilities& u) {
         EXPECT_TRUE(chooseListEntryByKeys(u.ComboSecondImage, u.ComboSecondImage->findText("small")));
         return nullptr;
       }), "error #3: unknown error.\nImage sizes differ."},
      {"1", analysis("mnuAnalysisSegmentation", [this](forms::frmAnalysis& a) { clickOption(a.GrayQuant); return a.num_bits_grayquant; }),
       "error #1023: FUZZYC GRAY QUANT SEGMENT OPERATION ERROR\nThe number of gray levels: a whole number from 2 to 65536."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("grey"));
    processEvents();
    const Typed t = c.open();
    ASSERT_NE(t.apply, nullptr);
    if (t.field) {
      ASSERT_TRUE(t.field->isVisible());
      ASSERT_TRUE(focusOn(t.field));
      typeKeys(c.typed);
    }
    const size_t queued = main->queuedImages().size();
    fakes().messageBox->shown.clear();
    clickShown(t.apply);
    processEvents();
    EXPECT_EQ(shownTexts(), c.message.toStdString() + "\n");
    EXPECT_EQ(main->queuedImages().size(), queued);
    closeResults();
  }
}

// Save Compressed Data has the server write the file the user chose: the
// console's line names it, and the file holds the data the Apply coded.
TEST_F(DialogArguments, SaveCompressedDataShowsTheChosenFile) {
  queueInputs();
  clickOption(main->CheckLockInput);  // the result becomes current
  QAction* lossless = main->findChild<QAction*>("mnuCompLossless");
  ASSERT_TRUE(lossless && chooseMenuItem(main->menuBar(), lossless));
  processEvents();
  auto& d = ::frmCompression();
  clickShown(d.OK);  // Huffman, the tab's first method
  ASSERT_EQ(shownTexts(), "");
  ASSERT_GE(main->GetCurrentImage_CompressIndex(), 1);
  const QString coded = main->GetCurrentImage_CompressedFileName();
  const int32_t result = main->GetCurrentImage();
  for (const QString name : {"saved.elt", "with blank, and comma.elt"}) {
    const QString chosen = files.filePath(name);
    fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(chosen, 1)};
    console.clear();
    clickShown(d.Command2);
    EXPECT_EQ(shownTexts(), "");
    const std::string text = lastCall("Save_Compressed_Data");
    EXPECT_EQ(text, "Save_Compressed_Data(" + std::to_string(result) + ", \"" + chosen.toStdString() + "\")");
    QFile saved(chosen), original(coded);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), original.readAll());
    // Its one text argument and the handle are what qeltop takes.
    std::vector<std::string> args;
    const qelt::OpInfo* op = qelt::findOp("Save_Compressed_Data");
    ASSERT_TRUE(op && ConsoleLine::parse(text).qeltopArgs(*op, [](int32_t h, size_t) { return std::to_string(h); }, args));
    EXPECT_EQ(args[1], chosen.toStdString());
  }
}

// Every save of a result's compressed data prints the line that writes the
// same file, a JPEG result's as every other method's: replayed through
// qeltop as it stands, its image read from the coded file the result was
// decoded from, the line writes the saved file again, byte for byte.
TEST_F(DialogArguments, SavedCompressedDataIsWrittenAgainByItsConsoleLine) {
  queueInputs();
  clickOption(main->CheckLockInput);  // the result becomes current
  const qelt::OpInfo* op = qelt::findOp("Save_Compressed_Data");
  ASSERT_NE(op, nullptr);
  const auto bytesOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  // The methods that keep their coded data, Lossless and Lossy, JPEG (12)
  // among them; vector quantisation (17) refuses this small image with its
  // panel's defaults.
  for (int method : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18}) {
    SCOPED_TRACE(method);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("grey"));
    processEvents();
    ASSERT_NO_FATAL_FAILURE(chooseMethod(::frmCompression(), method));
    auto& d = ::frmCompression();
    fakes().messageBox->shown.clear();
    clickShown(d.OK);
    ASSERT_EQ(shownTexts(), "");
    ASSERT_GE(main->GetCurrentImage_CompressIndex(), 1);
    const int32_t result = main->GetCurrentImage();
    const QString coded = main->GetCurrentImage_CompressedFileName();

    fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(files.filePath(QString("saved%1").arg(method)), 1)};
    console.clear();
    clickShown(d.Command2);
    ASSERT_EQ(shownTexts(), "");
    const std::string text = lastCall("Save_Compressed_Data");
    std::vector<std::string> args;
    ASSERT_TRUE(ConsoleLine::parse(text).qeltopArgs(*op, [&](int32_t h, size_t) {
      EXPECT_EQ(h, result) << text;
      return coded.toStdString();
    }, args)) << "the console shows no line qeltop takes: " << text;
    const QString written = QString::fromStdString(args[1]);
    const QByteArray saved = bytesOf(written);
    EXPECT_EQ(saved, bytesOf(coded));
    ASSERT_TRUE(QFile::remove(written));

    QStringList words{"Save_Compressed_Data"};
    for (const std::string& a : args) words << QString::fromStdString(a);
    QProcess qeltop;
    qeltop.setProcessChannelMode(QProcess::MergedChannels);
    qeltop.start(QELTOP_PATH, words);
    ASSERT_TRUE(qeltop.waitForFinished(60000));
    EXPECT_EQ(qeltop.exitCode(), 0) << qeltop.readAll().toStdString();
    EXPECT_EQ(bytesOf(written), saved);
  }
}

}  // namespace
