// The fakes answer from their scripts and record what was asked, without
// showing a window; the test main installs a fresh set before each test.
#include "platform/Fakes.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "tests/support/QtTestSupport.h"

using namespace platform;

namespace {

// Each global accessor must return the very object held in the fake set the test main installed,
// and the recorders of a fresh set start empty, so nothing leaks from the previous test.
TEST(FakePlatform, TheTestMainInstallsFreshFakesThatTheAccessorsReach) {
  auto& f = qelt::test::fakes();
  ASSERT_NE(f.messageBox, nullptr);
  EXPECT_EQ(&messageBox(), f.messageBox);
  EXPECT_EQ(&fileDialogs(), f.fileDialogs);
  EXPECT_EQ(&printing(), f.printing);
  EXPECT_EQ(&colorDialog(), f.colorDialog);
  EXPECT_EQ(&helpViewer(), f.helpViewer);
  EXPECT_EQ(&settings(), f.settings);
  EXPECT_EQ(&launcher(), f.launcher);
  EXPECT_EQ(&timers(), f.timers);
  EXPECT_EQ(&tempFolder(), f.tempFolder);
  EXPECT_TRUE(f.messageBox->shown.empty());
  EXPECT_TRUE(f.settings->values.empty());
}

TEST(FakePlatform, MessageBoxAnswersFromTheScriptThenWithTheDefaultButton) {
  auto* mb = qelt::test::fakes().messageBox;
  // One scripted answer: the first box answers No. Once the script is used up, each box answers
  // its first button: Yes for YesNo, OK for OK and Retry for RetryCancel.
  mb->answers = {MsgAnswer::No};
  EXPECT_EQ(msgBox("Images that have not been saved will be lost. Really Quit?", MsgButtons::YesNo,
                   MsgIcon::Exclamation),
            MsgAnswer::No);
  EXPECT_EQ(msgBox("'x.elt' already exist.\r\nDo you want to overwrite it?", MsgButtons::YesNo),
            MsgAnswer::Yes);
  EXPECT_EQ(msgBox("Draw the border first.", MsgButtons::OK, MsgIcon::None, "Border Image"),
            MsgAnswer::OK);
  EXPECT_EQ(msgBox("Retry?", MsgButtons::RetryCancel), MsgAnswer::Retry);
  ASSERT_EQ(mb->shown.size(), 4u);
  // A box shown without a title is recorded with the program's title.
  EXPECT_EQ(mb->shown[0].title, QStringLiteral("Qeltbench"));
  EXPECT_EQ(mb->shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(mb->shown[0].icon, MsgIcon::Exclamation);
  EXPECT_EQ(mb->shown[1].text, QStringLiteral("'x.elt' already exist.\r\nDo you want to overwrite it?"));
  EXPECT_EQ(mb->shown[2].title, QStringLiteral("Border Image"));
  // texts() yields one entry per recorded box, four here.
  EXPECT_EQ(mb->texts().size(), 4);
}

TEST(FakePlatform, FileDialogsAnswerFromTheScriptAndRecordTheRequest) {
  auto* fd = qelt::test::fakes().fileDialogs;
  // A chosen result carries its own filter index. Thirteen comes back unchanged even though the
  // request asked for index 1, so the script, not the request, decides the answer.
  fd->answers = {FileDialogResult::chosen("/data/scene.tif", 13)};
  FileDialogRequest open;
  open.title = "Open";
  open.initialFolder = "/home/images";
  open.filter = "All Files (*.*)|*.*|Tagged Image File Format (*.tif)|*.tif";
  open.filterIndex = 1;
  FileDialogResult r = fileDialogs().open(open);
  EXPECT_TRUE(r.accepted());
  EXPECT_EQ(r.path, QStringLiteral("/data/scene.tif"));
  EXPECT_EQ(r.filterIndex, 13);

  FileDialogRequest save;
  save.title = "Save as";
  save.fileName = "scene";
  save.filterIndex = 5;
  EXPECT_FALSE(fileDialogs().save(save).accepted());  // script used up: cancelled

  // Requests are recorded as (kind, request) pairs in call order, and a cancelled save is recorded
  // too.
  ASSERT_EQ(fd->requests.size(), 2u);
  EXPECT_EQ(fd->requests[0].first, FakeFileDialogs::Kind::Open);
  EXPECT_EQ(fd->requests[0].second.initialFolder, QStringLiteral("/home/images"));
  EXPECT_EQ(fd->requests[1].first, FakeFileDialogs::Kind::Save);
  EXPECT_EQ(fd->requests[1].second.fileName, QStringLiteral("scene"));
  EXPECT_EQ(fd->requests[1].second.filterIndex, 5);
}

TEST(FakePlatform, PrintingRecordsTheWindowPictureAndZoom) {
  auto* pr = qelt::test::fakes().printing;
  PrintSetup cancelled;
  cancelled.cancelled = true;
  cancelled.orientation = QPageLayout::Landscape;
  // The first dialog returns the scripted cancelled landscape setup. With the script used up, the
  // second returns an accepted setup with a positive page width.
  pr->setups = {cancelled};
  PrintSetup first = printing().showPrintDialog("Print", nullptr);
  EXPECT_TRUE(first.cancelled);
  EXPECT_EQ(first.orientation, QPageLayout::Landscape);
  PrintSetup second = printing().showPrintDialog("Print", nullptr);
  EXPECT_FALSE(second.cancelled);
  EXPECT_GT(second.pageWidthTwips, 0);

  QLabel window("printed");
  window.resize(120, 80);
  ASSERT_TRUE(printWindow(&window, 50));
  ASSERT_EQ(pr->printed.size(), 1u);
  EXPECT_EQ(pr->printed[0].zoomPercent, 50);
  // Dividing by the device pixel ratio compares the widget's logical 120×80 size, so the check
  // also holds on a high-DPI screen.
  EXPECT_EQ(pr->printed[0].picture.size() / pr->printed[0].picture.devicePixelRatio(), QSize(120, 80));
  EXPECT_EQ(pr->dialogTitles, QStringList({"Print", "Print"}));
}

TEST(FakePlatform, ColourDialogAndHelpViewer) {
  auto& f = qelt::test::fakes();
  // The second chooseColor finds the script empty and answers nullopt, as if cancelled, yet its
  // initial colour is still recorded.
  f.colorDialog->answers = {255u};
  EXPECT_EQ(colorDialog().chooseColor("Please select color for the edge line", 0, nullptr),
            std::optional<uint32_t>(255u));
  EXPECT_EQ(colorDialog().chooseColor("again", 255, nullptr), std::nullopt);
  ASSERT_EQ(f.colorDialog->requests.size(), 2u);
  EXPECT_EQ(f.colorDialog->requests[1].initial, 255u);

  QWidget owner;
  helpViewer().showHelp(&owner, "/HELP/QeltbenchHELP.chm");
  ASSERT_EQ(f.helpViewer->requests.size(), 1u);
  EXPECT_EQ(f.helpViewer->requests[0].owner, &owner);
  EXPECT_EQ(f.helpViewer->requests[0].helpFile, QStringLiteral("/HELP/QeltbenchHELP.chm"));
}

TEST(FakePlatform, LauncherStartsNothingAndAnswersATaskIdentifier) {
  auto* pl = qelt::test::fakes().launcher;
  // With no script, a line that splits into words gets a positive identifier. The unclosed quote
  // gets 0.
  EXPECT_GT(launcher().start("camera --device 0"), 0);
  EXPECT_EQ(launcher().start("'unterminated"), 0);
  // A scripted 0 makes even a well-formed line fail.
  pl->answers = {0};
  EXPECT_EQ(launcher().start("camera"), 0);
  // started keeps every line in order, including those that failed.
  EXPECT_EQ(pl->started, QStringList({"camera --device 0", "'unterminated", "camera"}));
}

TEST(FakePlatform, TimersTickOnlyByHandWhileRunning) {
  auto* ts = qelt::test::fakes().timers;
  int ticks = 0;
  auto timer = timers().createTimer();
  timer->setInterval(1000);
  timer->onTick([&] { ++ticks; });
  // tickAll returns how many handlers ran, so a timer that was never started counts 0.
  EXPECT_EQ(ts->tickAll(), 0);  // not started
  timer->start();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(ts->tickAll(), 1);
  EXPECT_EQ(ts->tickAll(), 1);
  EXPECT_EQ(ticks, 2);
  timer->stop();
  EXPECT_EQ(ts->tickAll(), 0);
  EXPECT_EQ(timer->interval(), 1000);
  // timers() lists only live timers. Resetting the handle removes its entry, and the removed
  // timer's handler no longer runs.
  ASSERT_EQ(ts->timers().size(), 1u);
  timer.reset();
  EXPECT_TRUE(ts->timers().empty());
  EXPECT_EQ(ticks, 2);

  // A handler that destroys another timer during a tick.
  auto a = timers().createTimer();
  auto b = timers().createTimer();
  int bTicks = 0;
  // While a ticks, its handler destroys b. tickAll must then run only a's handler and count 1,
  // never calling into the destroyed b.
  a->onTick([&] { b.reset(); });
  b->onTick([&] { ++bTicks; });
  a->start();
  b->start();
  EXPECT_EQ(ts->tickAll(), 1);
  EXPECT_EQ(bTicks, 0);
}

}  // namespace
