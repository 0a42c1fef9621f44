// Every form as the user sees it in the program's own font, in a main window
// of 1024 x 768: each visible label, button, check box, option and text box
// shows its whole text, each visible control lies whole inside its window,
// and each window whole inside the workspace. The forms are walked with every tab
// shown in turn (a click on the tab, as the user makes it).
//
// With QELT_LAYOUT_SHOTS set to a folder, a picture of each form and tab is
// saved there as well (and of the whole screen where there is one).
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>

#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/analysis/frmFeatureResult.h"
#include "dialogs/analysis/frmIterativeSurrounds.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/compression/frmJPEGChrominanceTable.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "dialogs/utilities/frmUtilities.h"
#include "mainwindow/frmLaunchCamera.h"
#include "platform/Twips.h"
#include "tests/mainwindow/Harness.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

using Layout = MainWindowTest;

QString describe(const QWidget* w) {
  QString name = w->objectName();
  if (name.isEmpty()) name = w->metaObject()->className();
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  return text.isEmpty() ? name : QString("%1 \"%2\"").arg(name, text);
}

// Out of view on purpose: the control or a frame holding it lies wholly to
// the left of or above its holder (where a dialog parks the frames of the
// tabs not shown).
bool parked(const QWidget* w, const QWidget* top) {
  for (const QWidget* p = w; p && p != top; p = p->parentWidget()) {
    const QRect g = p->geometry();
    if (g.right() < 0 || g.bottom() < 0) return true;
  }
  return false;
}

// The width the control gives its text, and the width its text needs; a
// control that shows no text of its own answers -1 for both.
std::pair<int, int> textRoom(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || l->wordWrap() || Qt::mightBeRichText(l->text())) return {-1, -1};
    const int room = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0);
    return {room, l->fontMetrics().horizontalAdvance(l->text())};
  }
  if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return {-1, -1};
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.features = QStyleOptionFrame::None;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e) - e->textMargins();
    // A text box keeps 2 px free on either side of its text.
    return {r.width() - 4, e->fontMetrics().horizontalAdvance(e->text())};
  }
  auto* b = qobject_cast<const QAbstractButton*>(w);
  if (!b || b->text().isEmpty()) return {-1, -1};
  QString shown = b->text();
  shown.replace(QLatin1String("&&"), QLatin1String("\x01"));
  shown.remove(QLatin1Char('&'));
  shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  const int need = b->fontMetrics().horizontalAdvance(shown);
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(w)) contents = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<const QRadioButton*>(w)) contents = QStyle::SE_RadioButtonContents;
  else if (!qobject_cast<const QPushButton*>(w)) return {-1, -1};
  const QRect r = b->style()->subElementRect(contents, &opt, b);
  int room = r.width();
  // A push button keeps a margin around its text.
  if (contents == QStyle::SE_PushButtonContents)
    room -= b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
  return {room, need};
}

bool isControl(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QTabBar*>(w) || qobject_cast<const QTreeView*>(w);
}

// The faults of one form as it stands: each names the form, the tab and the
// control.
QStringList faultsOf(QWidget* window, const QString& where) {
  QWidget* client = window;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window)) client = sub->widget();
  QStringList faults;
  // The window itself lies whole inside the workspace it opens in; where it
  // is larger than the workspace, the workspace scrolls to the rest.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->mdiArea()) {
    QMdiArea* area = sub->mdiArea();
    const QRect room = area->viewport()->rect();
    const QRect g = sub->geometry();
    const bool wide = g.width() > room.width(), tall = g.height() > room.height();
    const bool inside = (wide ? area->horizontalScrollBar()->maximum() > 0
                              : g.left() >= 0 && g.right() <= room.right()) &&
                        (tall ? area->verticalScrollBar()->maximum() > 0
                              : g.top() >= 0 && g.bottom() <= room.bottom());
    if (!inside)
      faults << QString("%1: the window at %2,%3 %4x%5 lies outside the workspace (%6x%7)")
                    .arg(where)
                    .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                    .arg(room.width()).arg(room.height());
  }
  for (QWidget* w : client->findChildren<QWidget*>()) {
    if (!isControl(w) || !w->isVisibleTo(window) || parked(w, client)) continue;
    // Controls that belong to another control (a list's text box, a spin
    // box's editor) are measured with it.
    if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
      continue;
    const auto [room, need] = textRoom(w);
    if (need > room)
      faults << QString("%1: %2 shows %3 of %4 px of its text").arg(where, describe(w)).arg(room).arg(need);
    // Whole inside every holder up to the window's client area.
    for (QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
      const QRect inHolder(w->mapTo(holder, QPoint(0, 0)), w->size());
      if (!holder->rect().contains(inHolder)) {
        faults << QString("%1: %2 at %3,%4 %5x%6 lies outside %7 (%8x%9)")
                      .arg(where, describe(w))
                      .arg(inHolder.x()).arg(inHolder.y()).arg(inHolder.width()).arg(inHolder.height())
                      .arg(describe(holder))
                      .arg(holder->width()).arg(holder->height());
        break;
      }
      if (holder == client) break;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < tabs->count(); ++i)
        if (!tabs->rect().contains(tabs->tabRect(i)))
          faults << QString("%1: tab \"%2\" lies outside its strip").arg(where, tabs->tabText(i));
  }
  return faults;
}

void saveShot(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("QELT_LAYOUT_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  QString file = name;
  file.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
  window->grab().save(folder + "/" + file + ".png");
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    window->screen()->grabWindow(0).save(folder + "/" + file + "-screen.png");
}

// Shows the form on top in the main window's workspace.
void bringUp(QWidget* form) {
  if (auto* f = qobject_cast<forms::FormBase*>(form)) f->BringToTop();
  else form->show();
  processEvents();
}

// A click on tab i of the strip, as the user makes it.
void clickTab(QTabBar* tabs, int i) {
  const QPoint at = tabs->tabRect(i).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), QPointF(tabs->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs, &e);
  }
  processEvents();
}

QStringList walk(QWidget* form, const QString& name) {
  bringUp(form);
  auto* dialog = qobject_cast<forms::TabbedDialog*>(form);
  if (!dialog) {
    saveShot(form, name);
    return faultsOf(form, name);
  }
  QStringList faults;
  QTabBar* tabs = dialog->tabStrip();
  for (int i = 0; i < tabs->count(); ++i) {
    bringUp(form);
    clickTab(tabs, i);
    // Analysis hands its last tab to the Pattern Classification window.
    QWidget* shown = form->isVisible() ? form : QApplication::activeWindow();
    if (auto* area = ::frmMain().Workspace; area && area->activeSubWindow())
      shown = area->activeSubWindow();
    const QString where = QString("%1, tab \"%2\"").arg(name, tabs->tabText(i));
    saveShot(shown, where);
    faults << faultsOf(shown, where);
  }
  return faults;
}

TEST_F(Layout, EveryFormShowsEveryControlWholeInsideItsWindow) {
  forms::frmMain& m = shownMain();
  m.setGeometry(QRect(0, 0, 1024, 768));
  m.AddImage2Queue(storeGray(48, 64, [](int r, int c) { return (r * 5 + c * 3) % 256; }), "picture", 0);
  processEvents();

  QStringList faults = faultsOf(&m, "Main window");
  saveShot(&m, "Main window");
  if (forms::frmViewer* v = viewerAt(LastQueueIndex)) faults << walk(v, "Viewer");

  faults << walk(&::frmAnalysis(), "Analysis");
  faults << walk(&::frmAnalysisPatternClassification(), "Pattern Classification");
  faults << walk(&::frmEnhancement(), "Enhancement");
  faults << walk(&::frmRestoration(), "Restoration");
  faults << walk(&::frmCompression(), "Compression");
  faults << walk(&::frmUtilities(), "Utilities");
  faults << walk(&::frmPseudoColor(), "Pseudo Color");
  faults << walk(&::frmJPEGLuminanceTable(), "Luminance table");
  faults << walk(&::frmJPEGChrominanceTable(), "Chrominance table");
  // The mask editors as their openers show them, at their largest masks.
  const std::vector<double> blur(121, 1.0);
  ::frmSpecifyBlur().Show_Matrix(11, 11, blur, {});
  faults << walk(&::frmSpecifyBlur(), "Specify Blur");
  ::frmSpecifyFilter().Show_Matrix(1, 11);
  faults << walk(&::frmSpecifyFilter(), "Specify Filter");
  ::frmEmbossFilter().Show_Matrix(11, 0);
  faults << walk(&::frmEmbossFilter(), "Difference Filter");
  ::frmLaplacianFilter().Show_Matrix(0);
  faults << walk(&::frmLaplacianFilter(), "Laplacian Filter");
  faults << walk(&::frmIterativeSurrounds(), "Iterative Surrounds");
  faults << walk(&::frmFeatureResult(), "Feature Result");
  faults << walk(&::frmLaunchCamera(), "Launch Camera");
  EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The forms scale across by the letter-width ratio and down by the
// line-height ratio to the design font (5.75 px letters, 13 px lines), neither
// below 1.
TEST(FormScale, LetterWidthAcrossLineHeightDownNeverBelowOne) {
  struct Case {
    double letter, line;
    platform::FormScale scale;
  };
  const Case cases[] = {{5.75, 13, {1, 1}},         {5, 12, {1, 1}},         {7.1875, 13, {1.25, 1}},
                        {5.75, 19.5, {1, 1.5}},     {8.625, 15.6, {1.5, 1.2}}, {4, 14.3, {1, 1.1}}};
  for (const Case& c : cases) {
    const platform::FormScale s = platform::formScaleFor(c.letter, c.line);
    EXPECT_DOUBLE_EQ(s.across, c.scale.across) << c.letter << " " << c.line;
    EXPECT_DOUBLE_EQ(s.down, c.scale.down) << c.letter << " " << c.line;
  }
  // The form conversion is the plain one times the factor of its direction.
  const platform::FormScale k = platform::formScale();
  EXPECT_GE(k.across, 1.0);
  EXPECT_GE(k.down, 1.0);
  EXPECT_EQ(platform::formX(1500), static_cast<int>(std::lround(100 * k.across)));
  EXPECT_EQ(platform::formY(1500), static_cast<int>(std::lround(100 * k.down)));
  EXPECT_EQ(platform::formRect(1500, 750, 3000, 1500),
            QRect(platform::formX(1500), platform::formY(750), platform::formX(3000), platform::formY(1500)));
  // And back, to within the half pixel rounded away.
  EXPECT_NEAR(platform::formTwipsX(platform::formX(3000)), 3000, 7.5 / k.across + 1);
  EXPECT_NEAR(platform::formTwipsY(platform::formY(3000)), 3000, 7.5 / k.down + 1);
}

}  // namespace
