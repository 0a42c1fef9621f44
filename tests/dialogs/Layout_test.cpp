// Every form as the user sees it in the program's own font, in a main window
// of 1024 x 768: each visible label (a word-wrapped one with all its lines),
// button, check box, option and text box shows its whole text, each
// drop-down list its shown text and every entry in its field, each visible
// control lies whole inside its window and its frame, no two visible
// controls lie on each other, and each window lies whole inside the
// workspace. The forms are walked with every tab shown in
// turn (a click on the tab, as the user makes it), and the operation dialogs
// with every operation's panel shown in turn (its option clicked, or its item
// chosen from the Utilities popup).
//
// With QELT_LAYOUT_SHOTS set to a folder, a picture of each form and tab is
// saved there as well (and of the whole screen where there is one).
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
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
#include "tests/dialogs/UtilitiesHarness.h"
#include "tests/mainwindow/Harness.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

using Layout = UtilitiesTest;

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

// The width a text box gives its text.
int lineEditRoom(const QLineEdit* e) {
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  opt.features = QStyleOptionFrame::None;
  const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e) - e->textMargins();
  // A text box keeps 2 px free on either side of its text.
  return r.width() - 4;
}

// The width a label gives its text.
int labelRoom(const QLabel* l) { return l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0); }

// The width the control gives its text, and the width its text needs; a
// control that shows no text of its own answers -1 for both.
std::pair<int, int> textRoom(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || l->wordWrap() || Qt::mightBeRichText(l->text())) return {-1, -1};
    return {labelRoom(l), l->fontMetrics().horizontalAdvance(l->text())};
  }
  if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return {-1, -1};
    return {lineEditRoom(e), e->fontMetrics().horizontalAdvance(e->text())};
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

// The texts of a drop-down list that its field cannot show whole: its
// shown text and each of its entries, as each shows once chosen (an
// editable list's field scrolls to the end of a longer text, a fixed one
// cuts it).
QStringList cutListTexts(const QComboBox* c) {
  int room = 0;
  if (const QLineEdit* e = c->lineEdit()) {
    room = lineEditRoom(e);
  } else {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.frame = c->hasFrame();
    // The field's text keeps 1 px free on either side.
    room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width() - 2;
  }
  QStringList out;
  const QFontMetrics fm = c->lineEdit() ? c->lineEdit()->fontMetrics() : c->fontMetrics();
  auto measure = [&](const QString& text, bool icon) {
    // A fixed list shows an entry's picture before its text.
    const int need = fm.horizontalAdvance(text) + (icon && !c->lineEdit() ? c->iconSize().width() + 4 : 0);
    if (need > room) out << QString("\"%1\" %2 of %3 px").arg(text).arg(room).arg(need);
  };
  measure(c->currentText(), !c->itemIcon(c->currentIndex()).isNull());
  for (int i = 0; i < c->count(); ++i)
    if (i != c->currentIndex() || c->itemText(i) != c->currentText()) measure(c->itemText(i), !c->itemIcon(i).isNull());
  return out;
}

// The lines of a word-wrapped label that its box cannot show: the width and
// height the wrapped text needs against those the label gives it, or an
// empty text when they fit.
QString cutWrappedLabel(const QLabel* l) {
  if (!l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text())) return QString();
  const QRect inside = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
  const int room = labelRoom(l);
  const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, room, 100000),
                                                   int(l->alignment()) | Qt::TextWordWrap, l->text());
  if (need.width() <= room && need.height() <= inside.height()) return QString();
  return QString("%1x%2 of %3x%4 px").arg(room).arg(inside.height()).arg(need.width()).arg(need.height());
}

// A control's rectangle in `client`'s coordinates.
QRect placeIn(const QWidget* w, const QWidget* client) { return QRect(w->mapTo(client, QPoint(0, 0)), w->size()); }

// The part of a control the user needs to see or reach, in `client`'s
// coordinates: a label's text, all of any other control.
QRect neededPart(const QWidget* w, const QWidget* client) {
  const QRect whole = placeIn(w, client);
  auto* l = qobject_cast<const QLabel*>(w);
  if (!l) return whole;
  if (l->text().isEmpty() && !l->pixmap().isNull()) return whole;
  if (l->text().isEmpty()) return QRect();
  const QRect inside = l->contentsRect();
  QSize text = l->wordWrap() || Qt::mightBeRichText(l->text())
                   ? inside.size()
                   : QSize(l->fontMetrics().horizontalAdvance(l->text()), l->fontMetrics().height());
  text = text.boundedTo(inside.size());
  const QRect at = QStyle::alignedRect(l->layoutDirection(), QStyle::visualAlignment(l->layoutDirection(), l->alignment()),
                                       text, inside);
  return at.translated(whole.topLeft());
}

bool isControl(const QWidget* w);

// Whether a frame or panel of controls lies over all of `w`, as a panel
// shown over another in its place does.
bool coveredByPanel(const QWidget* w, const QWidget* client) {
  const QRect whole = placeIn(w, client);
  for (QWidget* over = client->childAt(whole.center()); over && over != client && !over->isAncestorOf(w);
       over = over->parentWidget()) {
    if (over == w || w->isAncestorOf(over)) return false;
    if (!isControl(over) && placeIn(over, client).contains(whole)) return true;
  }
  return false;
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
  QList<QWidget*> shown;
  for (QWidget* w : client->findChildren<QWidget*>()) {
    if (!isControl(w) || !w->isVisibleTo(window) || parked(w, client)) continue;
    // Controls that belong to another control (a list's text box, a spin
    // box's editor) are measured with it.
    if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
      continue;
    const auto [room, need] = textRoom(w);
    if (need > room)
      faults << QString("%1: %2 shows %3 of %4 px of its text").arg(where, describe(w)).arg(room).arg(need);
    if (auto* l = qobject_cast<QLabel*>(w); l && !cutWrappedLabel(l).isEmpty())
      faults << QString("%1: %2 shows %3 of its wrapped lines").arg(where, describe(w), cutWrappedLabel(l));
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (const QString& cut : cutListTexts(c))
        faults << QString("%1: the list %2 shows %3").arg(where, describe(w), cut);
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
    // A control that a frame lies over (a panel shown over another in its
    // place) is out of the user's sight and reach.
    if (coveredByPanel(w, client)) continue;
    shown << w;
  }
  // No control lies on another where the user needs that other: a control
  // the user clicks or types into must be free to the mouse everywhere, and
  // the text of a label free to the eye.
  for (qsizetype i = 0; i < shown.size(); ++i)
    for (qsizetype j = i + 1; j < shown.size(); ++j) {
      QWidget* a = shown[i];
      QWidget* b = shown[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      const QRect both = placeIn(a, client).intersected(placeIn(b, client));
      if (both.width() < 2 || both.height() < 2) continue;
      // The one the mouse finds there is on top.
      QWidget* found = client->childAt(both.center());
      const bool aOnTop = found && (found == a || a->isAncestorOf(found));
      QWidget* upper = aOnTop ? a : b;
      QWidget* lower = aOnTop ? b : a;
      const QRect hidden = both.intersected(neededPart(lower, client));
      if (hidden.width() >= 2 && hidden.height() >= 2)
        faults << QString("%1: %2 lies on %3 (%4x%5 px)")
                      .arg(where, describe(upper), describe(lower))
                      .arg(hidden.width())
                      .arg(hidden.height());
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

// The options of a form that the user can click now, in their order.
QList<QRadioButton*> optionsShown(QWidget* form) {
  QWidget* client = form;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(form)) client = sub->widget();
  QList<QRadioButton*> out;
  for (QRadioButton* o : client->findChildren<QRadioButton*>())
    if (o->isVisibleTo(form) && o->isEnabled() && !parked(o, client)) out << o;
  return out;
}

// Adds `more` to `faults`, each fault once, under the first place it showed.
void addOnce(QStringList& faults, QSet<QString>& seen, const QStringList& more, const QString& where) {
  for (const QString& f : more) {
    const QString what = f.mid(where.size());
    if (seen.contains(what)) continue;
    seen.insert(what);
    faults << f;
  }
}

// Every tab of a tabbed dialog, and on each every option the user can
// click, clicked in turn: the panel of each operation and of each of its
// own options is measured as it shows.
QStringList walkOptions(forms::TabbedDialog* dialog, const QString& name) {
  QStringList faults;
  QSet<QString> seen;
  QTabBar* tabs = dialog->tabStrip();
  for (int i = 0; i < tabs->count(); ++i) {
    bringUp(dialog);
    clickTab(tabs, i);
    if (!dialog->isVisible()) continue;  // a tab handed to another window
    const QString tab = QString("%1, tab \"%2\"").arg(name, tabs->tabText(i));
    QList<QRadioButton*> done;
    for (int round = 0; round < 200; ++round) {
      QRadioButton* next = nullptr;
      for (QRadioButton* o : optionsShown(dialog))
        if (!done.contains(o)) {
          next = o;
          break;
        }
      if (!next) break;
      done << next;
      bringUp(dialog);
      clickOption(next);
      // An option may open a window of its own: the dialog is measured.
      bringUp(dialog);
      if (tabs->currentIndex() != i) clickTab(tabs, i);
      const QString where = QString("%1, option \"%2\"").arg(tab, next->text());
      addOnce(faults, seen, faultsOf(dialog, where), where);
    }
  }
  return faults;
}

TEST_F(Layout, EveryOperationsPanelShowsEveryControlApartAndWhole) {
  // Measured in the font the program shows, a real one the system has.
  const QFontInfo font(QApplication::font());
  ASSERT_TRUE(QFontDatabase::families().contains(font.family())) << font.family().toStdString();
  main->setGeometry(QRect(0, 0, 1024, 768));
  queue(storeGray(48, 64, [](int r, int c) { return (r * 5 + c * 3) % 256; }), "picture.pgm");
  queue(storeGray(48, 64, [](int r, int c) { return (r * 3 + c * 5) % 256; }), "second.pgm");
  QStringList faults;
  faults << walkOptions(&::frmAnalysis(), "Analysis");
  faults << walkOptions(&::frmEnhancement(), "Enhancement");
  faults << walkOptions(&::frmRestoration(), "Restoration");
  // The pictures of text show their text whole: nothing drawn at their edges.
  for (QLabel* picture : {::frmRestoration().Image1, ::frmRestoration().Picture2}) {
    const QImage drawn = picture->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(drawn.isNull());
    for (int y = 0; y < drawn.height(); ++y)
      for (int x : {0, 1, drawn.width() - 2, drawn.width() - 1})
        if (qGray(drawn.pixel(x, y)) < 128) {
          faults << QString("Restoration: the picture %1 is cut at its edge (%2,%3)")
                        .arg(picture->objectName().isEmpty() ? QString("of text") : picture->objectName())
                        .arg(x)
                        .arg(y);
          y = drawn.height();
          break;
        }
  }
  faults << walkOptions(&::frmCompression(), "Compression");
  // The Utilities operations, each chosen from the workspace's popup, and
  // each option of its panel clicked.
  QSet<QString> seen;
  ASSERT_GT(forms::utilitiesMenuRows().size(), 40u);
  for (const forms::OperationRow& row : forms::utilitiesMenuRows()) {
    const auto chosen = row.code.as<forms::UtilitiesOp>();
    chooseOperation(chosen);
    forms::frmUtilities& u = ::frmUtilities();
    const QString operation = "Utilities, " + u.windowTitle();
    addOnce(faults, seen, faultsOf(&u, operation), operation);
    for (QRadioButton* o : optionsShown(&u)) {
      if (!o->isVisible()) continue;
      clickOption(o);
      for (auto* editor : main->Workspace->subWindowList())
        if (qobject_cast<forms::MaskEditor*>(editor)) editor->close();
      processEvents();
      if (!u.isVisible()) chooseOperation(chosen);
      const QString where = QString("%1, option \"%2\"").arg(operation, o->text());
      addOnce(faults, seen, faultsOf(&u, where), where);
    }
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

TEST_F(Layout, EveryFormShowsEveryControlWholeInsideItsWindow) {
  forms::frmMain& m = *main;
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
