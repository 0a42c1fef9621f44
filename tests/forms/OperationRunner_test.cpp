// The operation runner and the operation tables on the real server, with a
// stand-in for the main window: what each way out of an Apply shows, what it
// queues, the images it leaves, and the pointer.
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QWidget>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "forms/OperationTable.h"
#include "platform/Platform.h"
#include "platform/WaitCursor.h"
#include "server/Image.h"
#include "server/ServerError.h"
#include "server/Store.h"
#include "tests/support/QtTestSupport.h"

namespace {

using forms::FailureTexts;
using forms::OperationRow;
using forms::OperationRun;
using forms::OperationTable;

// The main window as the runner sees it: one current image; what is queued
// is recorded and kept until the stand-in goes.
class StandInMainWindow final : public forms::MainWindowLink {
 public:
  // One record per AddImage2Queue call, kept exactly as the runner passed it, so a test can check
  // the queued name and the queue parameter as well as the handle.
  struct Queued {
    int32_t handle;
    QString name;
    int32_t wParam;
  };
  // Handle of the image the runner treats as current; 0 stands for no image, and
  // GetCurrentViewerIndex then answers -1 instead of 0.
  int32_t current = 0;
  // Every queued name in these tests starts with this text: "cam" plus a row's result "_Mean"
  // gives "cam_Mean".
  QString currentName = "cam";
  std::vector<Queued> queued;

  ~StandInMainWindow() override {
    for (const Queued& q : queued) ImagingOp().Delete_Image(q.handle);
  }
  int32_t GetCurrentImage() const override { return current; }
  QString GetCurrentImageString() const override { return currentName; }
  int32_t GetCurrentViewerIndex() const override { return current ? 0 : -1; }
  void AddImage2Queue(int32_t image, const QString& name, int32_t wParam) override {
    queued.push_back({image, name, wParam});
  }
  std::vector<forms::QueuedImage> queuedImages() const override { return {}; }
  forms::ViewerLink* viewerAt(int32_t) const override { return nullptr; }
  QMdiArea* workspace() const override { return area_.get(); }

 private:
  std::unique_ptr<QMdiArea> area_ = std::make_unique<QMdiArea>();
};

// Message boxes as the fake shows them, with whether the wait pointer was
// showing at that moment.
struct Shown {
  // The request exactly as the runner built it; text, buttons, owner and title are all checked
  // from here.
  platform::MessageBoxRequest request;
  // True when either the platform's wait cursor or a Qt override cursor was up as the box was
  // shown; every test expects false, so a box must come only after the pointer is restored.
  bool waitPointer;
};
// Records each message box instead of showing it and answers OK to every one, so no box ever waits
// for input during a test.
class RecordingBox final : public platform::MessageBoxService {
 public:
  explicit RecordingBox(std::vector<Shown>* out) : out_(out) {}
  platform::MsgAnswer show(const platform::MessageBoxRequest& r) override {
    out_->push_back({r, platform::WaitCursor::showing() || QGuiApplication::overrideCursor()});
    return platform::MsgAnswer::OK;
  }

 private:
  // Points at the fixture's vector and does not own it; the service only appends to it.
  std::vector<Shown>* out_;
};

// Number of images the server's store holds; tests take it before and after an Apply, so a copy
// left unfreed shows up as one image too many.
size_t liveImages() { return qelt::Store::instance().liveImages(); }

// A BYTE image of one band, every pixel `value`.
int32_t flatImage(int rows, int cols, uint8_t value) {
  qelt::Image im;
  if (!qelt::Image::make(im, 1, rows, cols, qelt::BYTE)) return 0;
  im.bands[0].setTo(value);
  // The store takes the image over and answers its handle.
  return qelt::Store::instance().addImage(std::move(im));
}

// The server's reason for refusing a mean filter of size 0, as the user reads it.
const QString kWindowReason = "Window size must be at least 1.";

// The text the bridge gives for an error code; the code is narrowed to int16_t, which holds 1007
// and 3 unchanged.
QString errorText(int code) { return QString::fromStdString(ImagingOp().Get_Error_String(static_cast<int16_t>(code))); }

class OperationRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed first, so any box shown from here on is recorded.
    platform::install(std::make_unique<RecordingBox>(&boxes));
    main.current = flatImage(5, 7, 40);
    forms::setMainWindow(&main);
  }
  void TearDown() override {
    // The main window is unregistered before its current image is freed, so nothing reached
    // through mainWindow() names a deleted handle; main's destructor then frees what was queued.
    forms::setMainWindow(nullptr);
    ImagingOp().Delete_Image(main.current);
  }

  StandInMainWindow main;
  std::vector<Shown> boxes;
  // Parent passed to every run; the tests check that each box names it as its owner.
  QWidget owner;
};

// One row per way out of an Apply. Every row copies the current image first,
// so that what it made must be freed.
struct Case {
  const char* what;
  // The texts the runner builds its failure message from; see kPrefixed, kRuntime and kPlain
  // below.
  FailureTexts texts;
  // Step run before the call, while the wait pointer is up; nullptr for none.
  forms::OperationStep check;
  // The row's call; every variant that gets as far as the call copies the current image first.
  forms::OperationStep call;
  QString message;  // empty: none
  // How many images the run must leave in the queue: 1 for success, 0 for every other way out.
  int queued;
};

// As the cases read them: the first text goes before a server error's own message or a number
// conversion's, and the third is the whole message for a zero answer that left no code.
const FailureTexts kPrefixed{"Exception captured with error message: ", "", "Operation returned NULL", ""};
// With the second text set, it replaces the message of a server error, a bad number text or a zero
// answer without a code; a code's own text is shown unchanged.
const FailureTexts kRuntime{"Exception captured with error message: ", "please check you input parameter(s).", "",
                            "Restoration"};
// All texts empty: a zero answer without a code then falls back to the bridge's text for code 3.
const FailureTexts kPlain{};

// The copy is made through the run, so the run answers for it: unless queued or handed over it is
// freed however the step ends, which liveImages checks.
int32_t copyCurrent(OperationRun& run) { return run.copy(forms::mainWindow().GetCurrentImage()); }

std::vector<Case> cases() {
  // mean(3) succeeds and queues its result under the current name plus the row's result; mean(0)
  // makes the server answer 0 with code 1007, whose text and the server's reason become the
  // message.
  auto mean = [](int size) {
    return [size](OperationRun& run, const OperationRow& row) {
      const int32_t copy = copyCurrent(run);
      // made takes the server's answer; per the cases, a 0 answer ends the run here with the
      // failure message, so queue is reached only with an image.
      const int32_t out = run.made(ImagingOp().Mean_Filter(copy, size));
      run.queue(out, forms::mainWindow().GetCurrentImageString() + row.result);
    };
  };
  // A zero answer after a successful copy: the bridge's last code is 0, so the message must come
  // from the texts, not from a code.
  auto noCodeNoImage = [](OperationRun& run, const OperationRow&) {
    copyCurrent(run);  // a successful call: the bridge's code is 0 again
    run.made(0);
  };
  // The exception leaves after the copy is made; its message is the first text plus what(), or the
  // runtime text when that is set.
  auto serverError = [](OperationRun& run, const OperationRow&) {
    copyCurrent(run);
    throw qelt::ServerError("out of memory");
  };
  // toInt16 throws on text that is no number ("3x": Type mismatch) or out of int16_t range (40000
  // > 32767: Overflow); the empty text covers the runtime-text case.
  auto number = [](const char* text) {
    return [text](OperationRun& run, const OperationRow&) {
      copyCurrent(run);
      common::toInt16(QString::fromLatin1(text));
    };
  };
  auto refuse = [](OperationRun& run, const OperationRow&) {
    // A refusal from the check step comes before the call, so no copy is made and mean(3) never
    // queues; the box shows the refusal's text alone, without the first text.
    run.refuse("The mask size should not be less than 3.", platform::MsgIcon::Exclamation);
  };
  return {
      {"refusal", kPrefixed, refuse, mean(3), "The mask size should not be less than 3.", 0},
      {"refusal after a copy", kPrefixed, nullptr,
       [](OperationRun& run, const OperationRow&) {
         copyCurrent(run);
         // A Refusal thrown from the call also shows its own text unprefixed, and the copy made
         // before it is still freed.
         throw forms::Refusal("Please select a region first.");
       },
       "Please select a region first.", 0},
      // The server's reason goes under the code's text; an Apply after it
      // (the cases below) shows no reason of an earlier one.
      {"call answering 0 with its code", kPrefixed, nullptr, mean(0), errorText(1007) + "\n" + kWindowReason, 0},
      {"call answering 0 with its code, runtime text set", kRuntime, nullptr, mean(0),
       errorText(1007) + "\n" + kWindowReason, 0},
      {"call answering 0 without a code", kPrefixed, nullptr, noCodeNoImage, "Operation returned NULL", 0},
      {"call answering 0 without a code or texts", kPlain, nullptr, noCodeNoImage, errorText(3), 0},
      {"call answering 0 without a code, runtime text", kRuntime, nullptr, noCodeNoImage,
       "please check you input parameter(s).", 0},
      {"server error", kPrefixed, nullptr, serverError, "Exception captured with error message: out of memory", 0},
      {"server error, runtime text", kRuntime, nullptr, serverError, "please check you input parameter(s).", 0},
      {"number text not a number", kPrefixed, nullptr, number("3x"),
       "Exception captured with error message: Type mismatch", 0},
      {"number text out of range", kPrefixed, nullptr, number("40000"),
       "Exception captured with error message: Overflow", 0},
      {"number text, runtime text", kRuntime, nullptr, number(""), "please check you input parameter(s).", 0},
      {"silent stop", kPrefixed, nullptr,
       [](OperationRun& run, const OperationRow&) {
         copyCurrent(run);
         // stop ends the run with no box and nothing queued, and run then answers false.
         run.stop();
       },
       "", 0},
      {"success", kPrefixed, nullptr, mean(3), "", 1},
  };
}

TEST_F(OperationRunner, EachWayOutShowsItsTextQueuesWhatItShouldFreesTheRestAndRestoresThePointer) {
  // The fixture's current image, boxes and queue are shared by all cases, so each case starts by
  // clearing boxes and queued.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    main.queued.clear();
    bool waitedInside = false;
    // One row, code 7; its check wraps the case's check so that every case, the refusal one
    // included, records whether the wait pointer was up when checks ran.
    const OperationTable table = {{.code = 7,
                                   .caption = "Mean",
                                   .result = "_Mean",
                                   .check =
                                       [&](OperationRun& run, const OperationRow& row) {
                                         waitedInside = platform::WaitCursor::showing();
                                         if (c.check) c.check(run, row);
                                       },
                                   .call = c.call}};
    const size_t before = liveImages();
    // byCode(7) is dereferenced directly because the row was just added.
    const bool ran = table.run(&owner, c.texts, *table.byCode(7));

    // Only the success case answers true: a silent stop shows nothing but queues nothing either.
    EXPECT_EQ(ran, c.message.isEmpty() && c.queued > 0);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].request.text, c.message);
      EXPECT_EQ(boxes[0].request.buttons, platform::MsgButtons::OK);
      EXPECT_EQ(boxes[0].request.owner, &owner);
      // With no title in the texts, the box takes the application's title.
      EXPECT_EQ(boxes[0].request.title, c.texts.title.isEmpty() ? QString(platform::kAppTitle) : c.texts.title);
      EXPECT_FALSE(boxes[0].waitPointer) << "the box showed with the wait pointer";
    }
    ASSERT_EQ(main.queued.size(), static_cast<size_t>(c.queued));
    // Exactly the queued images survive: every copy made along any other way out has been freed.
    EXPECT_EQ(liveImages(), before + main.queued.size());
    EXPECT_FALSE(platform::WaitCursor::showing());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Checks run under the wait pointer, and the two checks above show it gone again once run
    // returns.
    EXPECT_TRUE(waitedInside);
  }
}

TEST_F(OperationRunner, SuccessQueuesTheNamedResultWithItsValues) {
  const OperationTable table = {
      {.code = 1, .caption = "Mean", .result = "_Mean",
       .call = [](OperationRun& run, const OperationRow& row) {
         // The mean's input copy stays the run's, and only its output is queued, with parameter 0
         // when none is given.
         const int32_t copy = copyCurrent(run);
         run.queue(run.made(ImagingOp().Mean_Filter(copy, 3)), forms::mainWindow().GetCurrentImageString() + row.result);
       }},
      {.code = 2, .caption = "Log Remapped", .result = "_log",
       .call = [](OperationRun& run, const OperationRow& row) {
         // Here the copy itself is queued, with parameter -2.
         run.queue(copyCurrent(run), forms::mainWindow().GetCurrentImageString() + row.result, -2);
       }}};
  // A 3 x 3 mean of a 4 x 5 ramp: inside, the mean of a linear ramp is its
  // centre value.
  qelt::Image ramp;
  ASSERT_TRUE(qelt::Image::make(ramp, 1, 4, 5, qelt::BYTE));
  // Pixel (r, c) = 10r + 2c, from 0 at (0, 0) to 38 at (3, 4).
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) ramp.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>(10 * r + 2 * c);
  // The fixture's flat image is freed and replaced, so TearDown frees the ramp instead.
  ImagingOp().Delete_Image(main.current);
  main.current = qelt::Store::instance().addImage(std::move(ramp));
  const size_t before = liveImages();

  EXPECT_TRUE(table.run(&owner, kPrefixed, *table.byCode(1)));
  EXPECT_TRUE(table.run(&owner, kPrefixed, *table.byCode(2)));
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(main.queued.size(), 2u);
  EXPECT_EQ(main.queued[0].name, "cam_Mean");
  EXPECT_EQ(main.queued[0].wParam, 0);
  EXPECT_EQ(main.queued[1].name, "cam_log");
  EXPECT_EQ(main.queued[1].wParam, -2);
  // Two images more: the mean's output and the second row's copy; the mean's own input copy was
  // freed.
  EXPECT_EQ(liveImages(), before + 2);
  const qelt::ImagePtr out = qelt::Store::instance().image(main.queued[0].handle);
  ASSERT_TRUE(out);
  // Only rows 1..2 and columns 1..3 have a full 3 x 3 window; around (1, 1) the nine values
  // average 12 = 10·1 + 2·1.
  for (int r = 1; r < 3; ++r)
    for (int c = 1; c < 4; ++c) EXPECT_EQ(out->bands[0].at<uint8_t>(r, c), 10 * r + 2 * c) << r << "," << c;
  // The current image is untouched.
  EXPECT_EQ(qelt::Store::instance().image(main.current)->bands[0].at<uint8_t>(3, 4), 38);
}

TEST_F(OperationRunner, ImagesKeptFreedOrHandedOverAreAccountedFor) {
  const size_t before = liveImages();
  int32_t handed = 0;
  // runOperation takes a bare step instead of a table row; it answers true here because the step
  // ends normally.
  EXPECT_TRUE(forms::runOperation(&owner, kPrefixed, [&](OperationRun& run) {
    const int32_t a = copyCurrent(run);
    // keep puts the duplicate on the run's list, so it would be freed at the end like a copy.
    const int32_t b = run.keep(ImagingOp().Duplicate_Image(a));
    // free releases a before the step ends.
    run.free(a);
    // handOver takes b off the run's list and answers its handle, so b survives the run and is the
    // caller's to delete.
    handed = run.handOver(b);
    run.keep(0);   // ignored
    run.keep(-1);  // ignored
  }));
  // The handed-over image is the caller's now; nothing else is left.
  EXPECT_EQ(liveImages(), before + 1);
  ASSERT_NE(handed, 0);
  EXPECT_TRUE(qelt::Store::instance().image(handed));
  // Deleting the handed image brings the count back to where it started.
  ImagingOp().Delete_Image(handed);
  EXPECT_EQ(liveImages(), before);
}

TEST_F(OperationRunner, CheckLastErrorEndsWithTheCodesTextAndAnUnchangedPointerStaysUnchanged) {
  const size_t before = liveImages();
  // Starts true, so only a step that ran without the wait pointer can leave it false.
  bool waited = true;
  EXPECT_FALSE(forms::runOperation(
      &owner, kPrefixed,
      [&](OperationRun& run) {
        waited = platform::WaitCursor::showing();
        const int32_t copy = copyCurrent(run);
        ImagingOp().Mean_Filter(copy, 0);  // sets 1007, its answer not looked at
        // checkLastError finds code 1007 and ends the step there; the box shows the code's text
        // with the server's reason on the second line.
        run.checkLastError();
        ADD_FAILURE() << "not reached";
      },
      forms::Cursor::Unchanged));
  EXPECT_FALSE(waited);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.text, errorText(1007) + "\n" + kWindowReason);
  // The copy is freed although the step ended through checkLastError.
  EXPECT_EQ(liveImages(), before);
}

TEST_F(OperationRunner, TablesFindRowsByCodeAndCaptionAndShowOnlyTheChosenRowsControls) {
  QWidget panel;
  // Children of panel, which deletes them; lblMask and txtMask are shared by rows 1 and 2.
  auto* lblMask = new QLabel(&panel);
  auto* txtMask = new QLineEdit(&panel);
  auto* txtOrder = new QLineEdit(&panel);
  auto* txtAlpha = new QLineEdit(&panel);
  // The panel is shown so that isVisible reports what showControlsOf did.
  panel.show();
  OperationTable table;
  table.add({.code = 1, .caption = "Mean", .result = "_Mean", .controls = {lblMask, txtMask}});
  table.add({.code = 2, .caption = "Contra-Harmonic", .result = "_ContraHarmonic",
             .controls = {lblMask, txtMask, txtOrder}});
  table.add({.code = 3, .caption = "Alpha-Trimmed Mean", .result = "_AlphaMean", .controls = {txtAlpha}});
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.byCode(2)->caption, "Contra-Harmonic");
  EXPECT_EQ(table.byCode(3)->code, 3);
  // A code with no row gives nullptr, which showControlsOf takes below as no row chosen.
  EXPECT_EQ(table.byCode(4), nullptr);

  struct Step {
    int code;  // 0: none chosen
    bool mask, order, alpha;
  };
  // Shared controls stay visible going from row 2 to row 1 while txtOrder is hidden; code 0 finds
  // no row, so every row's controls are hidden.
  const Step steps[] = {{2, true, true, false}, {1, true, false, false}, {3, false, false, true},
                        {2, true, true, false}, {0, false, false, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    table.showControlsOf(table.byCode(s.code));
    EXPECT_EQ(lblMask->isVisible(), s.mask);
    EXPECT_EQ(txtMask->isVisible(), s.mask);
    EXPECT_EQ(txtOrder->isVisible(), s.order);
    EXPECT_EQ(txtAlpha->isVisible(), s.alpha);
  }
}

// A dialog's operation codes as the tables take them.
enum class FilterOp { Mean = 4, Median = 9, Gaussian = 12 };

TEST_F(OperationRunner, ResetWritesEachRowsValuesInOrderThroughTheNotifyingSetters) {
  QWidget panel;
  auto* mean = new QRadioButton("Mean", &panel);
  auto* median = new QRadioButton("Median", &panel);
  auto* gaussian = new QRadioButton("Gaussian", &panel);
  auto* size = new QComboBox(&panel);
  size->setEditable(true);
  size->addItems({"3", "5", "7"});
  common::prepareList(size);
  auto* clip = new QCheckBox(&panel);
  auto* sigma = new QLineEdit(&panel);
  auto* weights = new QComboBox(&panel);
  weights->setEditable(true);
  common::prepareList(weights);
  // Each handler appends a line as it runs, so both the order of the resets and which of them
  // notified can be compared as one list.
  QStringList ran;  // the handlers, as they ran
  // Each handler reads its control when it fires, so the recorded line shows the value the reset
  // wrote.
  common::onOptionClick(mean, [&] { ran << "mean"; });
  common::onListClick(size, [&] { ran << "size " + size->currentText(); });
  common::onToggle(clip, [&] { ran << QString("clip %1").arg(clip->isChecked()); });
  common::onTextChange(sigma, [&] { ran << "sigma " + sigma->text(); });
  common::onListChange(weights, [&] { ran << "weights " + weights->currentText(); });

  OperationTable table;
  // resetIndex(size, 1) chooses the second item, "5"; Always makes these two notify even when the
  // value is already set.
  table.add({.code = FilterOp::Mean, .caption = "Mean", .panel = 1, .option = mean,
             .resets = {forms::resetOption(mean, common::Notify::Always),
                        forms::resetIndex(size, 1, common::Notify::Always)}});
  // No Always here: clip and weights notify only when the reset changes them, as the second step
  // shows.
  table.add({.code = FilterOp::Median, .caption = "Median", .panel = 1, .option = median,
             .resets = {forms::resetChecked(clip, true), forms::resetListText(weights, "1 2 1")}});
  // A panel-2 row; resetStep puts a step of the test's own among the resets.
  table.add({.code = FilterOp::Gaussian, .caption = "Gaussian", .panel = 2, .option = gaussian,
             .resets = {forms::resetText(sigma, "1.5"), forms::resetStep([&] { ran << "own step"; })}});
  EXPECT_EQ(table.byCode(FilterOp::Median)->caption, "Median");
  // code.as converts the stored code back to the enum it was given as.
  EXPECT_EQ(table.byCode(FilterOp::Median)->code.as<FilterOp>(), FilterOp::Median);
  // A plain int finds the same row as the enum value equal to it.
  EXPECT_EQ(table.byCode(9), table.byCode(FilterOp::Median));

  struct Step {
    const char* what;
    std::function<void()> reset;
    QStringList ran;
  };
  // Resets run row by row in table order, each row's resets in their own order: Mean then Median
  // for panel 1, where Median's option is not among its resets; for panel 2, sigma changes from
  // empty and the own step always runs.
  const Step steps[] = {
      {"panel 1 from the start", [&] { table.resetPanel(1); },
       {"mean", "size 5", "clip 1", "weights 1 2 1"}},
      // Unchanged values: only the rows that always notify run their handling.
      {"panel 1 again", [&] { table.resetPanel(1); }, {"mean", "size 5"}},
      {"panel 2", [&] { table.resetPanel(2); }, {"sigma 1.5", "own step"}},
      {"one row", [&] { OperationTable::reset(*table.byCode(FilterOp::Mean)); }, {"mean", "size 5"}},
      {"a panel without rows", [&] { table.resetPanel(3); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ran.clear();
    step.reset();
    EXPECT_EQ(ran, step.ran);
  }
  EXPECT_TRUE(mean->isChecked());
  // Index 1 is the "5" the Mean row chose.
  EXPECT_EQ(common::listIndex(size), 1);
  EXPECT_TRUE(clip->isChecked());
  EXPECT_EQ(common::listIndex(weights), -1);  // a written text has no position
  EXPECT_EQ(weights->currentText(), "1 2 1");
  EXPECT_EQ(sigma->text(), "1.5");
}

TEST_F(OperationRunner, ChoosingARowsOptionWithTheMouseRunsTheHandlerWithThatRow) {
  QWidget panel;
  auto* mean = new QRadioButton("Mean", &panel);
  auto* median = new QRadioButton("Median", &panel);
  // The two options are placed apart and the panel shown so that each click lands on its own
  // button.
  median->move(0, 40);
  panel.resize(200, 100);
  panel.show();
  OperationTable table;
  table.add({.code = FilterOp::Mean, .caption = "Mean", .option = mean});
  table.add({.code = FilterOp::Median, .caption = "Median", .option = median});
  table.add({.code = FilterOp::Gaussian, .caption = "Gaussian"});  // chosen by a menu, no option
  std::vector<FilterOp> chosen;
  QStringList captions;
  // The handler gets the row, from which the code and caption are read back.
  table.onChosen([&](const OperationRow& row) {
    chosen.push_back(row.code.as<FilterOp>());
    captions << row.caption;
  });
  // Clicking median and then mean changes the choice each time, so each calls the handler once.
  qelt::test::click(median);
  qelt::test::click(mean);
  qelt::test::click(mean);  // already chosen: nothing new
  EXPECT_EQ(chosen, (std::vector<FilterOp>{FilterOp::Median, FilterOp::Mean}));

  // A row added with a code already there takes that row's place, and the
  // option's connection hands over the new row.
  table.add({.code = FilterOp::Median, .caption = "Median 5 x 5", .option = median});
  // Still three rows: the Median row was replaced, not added.
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.byCode(FilterOp::Median)->caption, "Median 5 x 5");
  // median is unchecked since mean was clicked, so this click changes the choice again and the
  // handler receives the replacing row.
  qelt::test::click(median);
  EXPECT_EQ(captions, (QStringList{"Median", "Mean", "Median 5 x 5"}));
}

TEST_F(OperationRunner, AnEarlyCheckRefusesBeforeTheWaitPointerAndTheLaterStepsDoNotRun) {
  struct Case {
    const char* what;
    bool earlyRefuses;
    QString message;
    size_t queued;
  };
  // One case refuses early with the default icon; the other passes and runs to a success.
  const Case cases[] = {{"early check refuses", true, "this operation must have a input image", 0},
                        {"early check passes", false, "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    main.queued.clear();
    // earlyWaited starts true so that only an early step run without the wait pointer can clear
    // it.
    bool earlyWaited = true, checkWaited = false, called = false;
    const OperationTable table = {
        {.code = FilterOp::Mean,
         .caption = "Mean",
         .result = "_Mean",
         .early =
             [&](OperationRun& run, const OperationRow&) {
               // The early step runs before the wait pointer is put up, in both cases.
               earlyWaited = platform::WaitCursor::showing();
               if (c.earlyRefuses) run.refuse("this operation must have a input image");
             },
         .check = [&](OperationRun&, const OperationRow&) { checkWaited = platform::WaitCursor::showing(); },
         .call =
             [&](OperationRun& run, const OperationRow& row) {
               called = true;
               run.queue(copyCurrent(run), forms::mainWindow().GetCurrentImageString() + row.result);
             }}};
    const size_t before = liveImages();
    EXPECT_EQ(table.run(&owner, kPrefixed, *table.byCode(FilterOp::Mean)), !c.earlyRefuses);
    EXPECT_FALSE(earlyWaited);
    // The check runs under the wait pointer, and it and the call run only when the early step
    // passed.
    EXPECT_EQ(checkWaited, !c.earlyRefuses);
    EXPECT_EQ(called, !c.earlyRefuses);
    // A refusal's box also comes with the wait pointer down; the passing case shows none.
    ASSERT_EQ(boxes.size(), c.message.isEmpty() ? 0u : 1u);
    if (!c.message.isEmpty()) {
      EXPECT_EQ(boxes[0].request.text, c.message);
      EXPECT_FALSE(boxes[0].waitPointer);
    }
    ASSERT_EQ(main.queued.size(), c.queued);
    if (c.queued) EXPECT_EQ(main.queued[0].name, "cam_Mean");
    // The passing case leaves only the queued copy; the refusing one leaves nothing since no copy
    // was made.
    EXPECT_EQ(liveImages(), before + c.queued);
  }
}

// The table's Apply frame: the row's input made, the call's result judged
// and queued by the row's answer, everything else freed.
TEST_F(OperationRunner, TheTableMakesTheInputJudgesTheResultAndQueuesItByTheRowsAnswer) {
  using forms::Answer;
  using forms::Input;
  // The call's result is a duplicate of the input the table made for the row; keep makes the run
  // free it unless the table queues it.
  const auto same = [](OperationRun& run, const OperationRow&) {
    run.result = run.keep(ImagingOp().Duplicate_Image(run.input));
  };
  struct Row {
    const char* what;
    Answer answer;
    Input input;
    bool black;     // the dialog asks for its black image
    bool judges;    // the table judges results
    forms::OperationStep call;
    std::vector<std::pair<QString, int32_t>> queued;  // name, queue parameter
    QString message;
    int inputRows;  // rows of the first queued image
  };
  // Names as the rows expect them: the current name plus the row's result "w" gives "cam_w", a
  // black input drops the current name, and nameComplete uses resultName alone; transform and
  // spectrum results go with -2, images with 0.
  const Row rows[] = {
      {"image on a copy", Answer::Image, Input::Copy, false, true, same, {{"cam_w", 0}}, "", 5},
      {"transform", Answer::Transform, Input::Copy, false, true, same, {{"cam_w", -2}}, "", 5},
      {"spectrum before the result", Answer::Spectrum, Input::Copy, false, true,
       [](OperationRun& run, const OperationRow&) {
         // Per the expected queue, the spectrum goes first with -2, then the result with 0, then
         // each intermediate named by adding its suffix: "cam_w_step".
         run.spectrum = run.keep(ImagingOp().Duplicate_Image(run.input));
         run.result = run.keep(ImagingOp().Duplicate_Image(run.input));
         run.intermediates.emplace_back(run.keep(ImagingOp().Duplicate_Image(run.input)), "_step");
       },
       {{"cam_w", -2}, {"cam_w", 0}, {"cam_w_step", 0}}, "", 5},
      {"numbers queue nothing", Answer::Numbers, Input::Copy, false, true, same, {}, "", 0},
      {"black image named by its word alone", Answer::Image, Input::CopyOrBlack, true, true, same, {{"w", 0}}, "", 3},
      {"black not asked for: a copy", Answer::Image, Input::CopyOrBlack, false, true, same, {{"cam_w", 0}}, "", 5},
      {"the call's own name", Answer::Image, Input::Current, false, true,
       [](OperationRun& run, const OperationRow&) {
         // With nameComplete the resultName "Whole" is queued as it is, without the current name.
         run.result = run.keep(ImagingOp().Duplicate_Image(run.input));
         run.resultName = "Whole";
         run.nameComplete = true;
       },
       {{"Whole", 0}}, "", 5},
      {"no image, no code", Answer::Image, Input::Copy, false, true, [](OperationRun&, const OperationRow&) {}, {},
       "Operation returned NULL", 0},
      {"the code the call judged", Answer::Image, Input::Copy, false, true,
       [](OperationRun& run, const OperationRow&) {
         run.result = run.keep(ImagingOp().Duplicate_Image(run.input));
         // An error code set by the call itself makes the table show that code's text and queue
         // nothing, although a result was made.
         run.errorCode = 1007;
       },
       {}, errorText(1007), 0},
      {"unjudged: the failure value goes to the queue as it is", Answer::Image, Input::Current, false, false,
       [](OperationRun& run, const OperationRow&) {
         // With judging off, -1 is queued unchanged with the call's resultParam 5; inputRows is 0
         // since -1 names no image.
         run.result = -1;
         run.resultParam = 5;
       },
       {{"cam_w", 5}}, "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    boxes.clear();
    main.queued.clear();
    // A fresh table for each row: code 3, result word "w", with the row's call, answer and input
    // kind.
    OperationTable table = {{.code = 3, .result = "w", .call = r.call, .answer = r.answer, .input = r.input}};
    // The first function says whether the dialog wants its black image, the second makes it; it
    // has 3 rows against the current image's 5.
    table.setBlackInput([&r] { return r.black; }, [] { return ImagingOp().Create_Black(4, 3); });
    table.setJudgesResults(r.judges);
    // Before choose no row is chosen, so apply answers false and queues nothing.
    EXPECT_FALSE(table.apply(&owner, kPrefixed)) << "nothing chosen, nothing runs";
    EXPECT_TRUE(main.queued.empty());
    table.choose(3);
    const size_t before = liveImages();
    // The answer is not checked here; the queue, the store and the boxes are.
    table.apply(&owner, kPrefixed);

    ASSERT_EQ(main.queued.size(), r.queued.size());
    size_t live = 0;
    for (size_t i = 0; i < r.queued.size(); ++i) {
      EXPECT_EQ(main.queued[i].name, r.queued[i].first) << i;
      EXPECT_EQ(main.queued[i].wParam, r.queued[i].second) << i;
      // Only positive handles are images in the store; the -1 of the unjudged row is queued but
      // adds none.
      if (main.queued[i].handle > 0) ++live;
    }
    if (r.inputRows > 0) {
      ASSERT_FALSE(main.queued.empty());
      // The first queued image shows which input was used: a copy of the 5-row current image or
      // the 3-row black one.
      EXPECT_EQ(ImagingOp().GetNoOfRows_Image(main.queued[0].handle), r.inputRows);
    }
    // Only what was queued is left; the input copy or black image is freed.
    EXPECT_EQ(liveImages(), before + live);
    if (r.message.isEmpty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      // Only the first line is compared; for code 1007 the server's reason follows on the second.
      EXPECT_EQ(boxes[0].request.text.section('\n', 0, 0), r.message);
    }
    // A failure value queued as it is names no image: the stand-in frees only images when it goes.
    std::erase_if(main.queued, [](const auto& q) { return q.handle <= 0; });
  }
}

}  // namespace
