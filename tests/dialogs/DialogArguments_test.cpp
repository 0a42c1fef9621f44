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
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QTemporaryDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

// One console line taken apart: "Name(1, \"a, b\", [1 2], 3.5)".
struct Line {
  std::string name;
  std::vector<std::string> args;
};

Line parse(const std::string& text) {
  Line l;
  const size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return l;
  l.name = text.substr(0, open);
  const std::string body = text.substr(open + 1, text.size() - open - 2);
  std::string cur;
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '[') ++depth;
    if (!quoted && c == ']') --depth;
    if (!quoted && depth == 0 && c == ',' && i + 1 < body.size() && body[i + 1] == ' ') {
      l.args.push_back(cur);
      cur.clear();
      ++i;
      continue;
    }
    cur += c;
  }
  if (!body.empty()) l.args.push_back(cur);
  return l;
}

// The argument texts of `line` as qeltop takes them, one per parameter of
// `op`: images stay handles, texts lose their quotes, a list shown by its
// values becomes comma-separated. A parameter the console cannot show (an
// output, a long list shown by its length) is left empty and not checked.
// Answers false when the line does not fit the record.
bool argsFor(const qelt::OpInfo& op, const Line& line, std::vector<std::string>& args,
             std::vector<bool>& checked) {
  using qelt::ParamKind;
  args.assign(op.params.size(), std::string());
  checked.assign(op.params.size(), false);
  size_t k = 0;
  for (size_t i = 0; i < op.params.size(); ++i) {
    const qelt::Param& p = op.params[i];
    if (p.kind == ParamKind::OutputImage) continue;
    if (k >= line.args.size()) return false;
    std::string a = line.args[k++];
    if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
    if (a.size() >= 2 && a.front() == '[' && a.back() == ']') {
      a = a.substr(1, a.size() - 2);
      const bool values = a.find(' ') != std::string::npos;  // one number: a value or a length
      for (char& c : a)
        if (c == ' ') c = ',';
      args[i] = a;
      checked[i] = values;
      continue;
    }
    args[i] = a;
    checked[i] = p.kind == ParamKind::Integer || p.kind == ParamKind::Real || p.kind == ParamKind::Choice;
  }
  return k == line.args.size();
}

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

  // Every option shown on the dialog's tab, each chosen and swept.
  void sweep(QWidget* dialog, const std::string& where) {
    sweepLists(dialog, where);
    for (QRadioButton* option : dialog->findChildren<QRadioButton*>()) {
      if (!option->isVisible() || !option->isEnabled()) continue;
      clickOption(option);
      sweepLists(dialog, where + " / " + option->text().remove('&').toStdString());
    }
  }

  // Runs the recorded calls through the catalogue's checks.
  void check(const std::string& where) {
    for (const QString& text : console.take().split('\n', Qt::SkipEmptyParts)) {
      const Line line = parse(text.toStdString());
      const qelt::OpInfo* op = qelt::findOp(line.name);
      if (!op) continue;
      ++checkedCalls[line.name];
      std::vector<std::string> args;
      std::vector<bool> shown;
      if (!argsFor(*op, line, args, shown)) {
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
      for (size_t i = 0; i < args.size(); ++i)
        if (!shown[i]) args[i] = op->params[i].kind == qelt::ParamKind::List ? "" : "0";
      // A parameter the console cannot show is left out of the check.
      qelt::OpInfo shownOnly = *op;
      for (size_t i = 0; i < args.size(); ++i)
        if (!shown[i]) {
          shownOnly.params[i].min.reset();
          shownOnly.params[i].max.reset();
          shownOnly.params[i].rule = qelt::Rule::None;
          shownOnly.params[i].choices.clear();
        }
      try {
        qelt::reg::checkRanges(shownOnly, args, first.get());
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

  forms::frmMain* main = nullptr;
  ConsoleRecorder console;
  QTemporaryDir files;
  int32_t input = 0;
  int inputs = 0;  // queue slots below this hold the inputs
  std::map<std::string, int> checkedCalls;
};

TEST_F(DialogArguments, Analysis) {
  queueInputs();
  sweepMenuBar("mnuAnalysis");
  expectCalled({"Zoom", "Edge_Detect_Filter", "MorphErode", "MorphDilate", "MorphOpen", "MorphClose"});
}

TEST_F(DialogArguments, Enhancement) {
  queueInputs();
  sweepMenuBar("mnuEnhancment");
  expectCalled({"Histogram_Local_Equalization"});
}

TEST_F(DialogArguments, Restoration) {
  queueInputs();
  sweepMenuBar("mnuRestortation");
  expectCalled({"Median_Filter"});
}

TEST_F(DialogArguments, Compression) {
  queueInputs();
  sweepMenuBar("mnuCompression");
  expectCalled({"Transform_compression", "DPC_Compression"});
}

// Utilities on the grey image, then on the colour one (the colour
// conversions run only on three bands).
TEST_F(DialogArguments, Utilities) {
  queueInputs();
  sweepUtilities();
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("colour"));
  processEvents();
  input = main->GetCurrentImage();
  sweepUtilities();
  expectCalled({"Spatial_Quant", "Median_Filter", "Luminance_Image", "ColorXform"});
}

}  // namespace
