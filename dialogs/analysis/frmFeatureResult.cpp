#include "dialogs/analysis/frmFeatureResult.h"

#include <algorithm>
#include <vector>

#include <QFont>
#include <QResizeEvent>

#include "forms/ProgramIcon.h"
#include "platform/Twips.h"

namespace forms {

frmFeatureResult::frmFeatureResult(LoadKey) : FormBase("frmFeatureResult") {
  auto* body = new QWidget;
  FeatureString = new QPlainTextEdit(body);
  FeatureString->setLineWrapMode(QPlainTextEdit::NoWrap);
  FeatureString->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FeatureString->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setPointSizeF(8.91);
  FeatureString->setFont(courier);
  OK = new QPushButton(QStringLiteral("OK"), body);
  setWidget(body);
  setWindowTitle(QStringLiteral("Feature Result"));
  // No control box (so no minimise button either); the frame stays sizable.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowIcon(programIcon());
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
}

void frmFeatureResult::Form_Load() {
  resize(platform::formSize(9630, 6900));
  FeatureString->setGeometry(platform::formRect(0, 0, 9495, 6135));
  OK->setGeometry(platform::formRect(0, 6120, 9495, 375));
}

QString frmFeatureResult::text() const {
  QString t = FeatureString->toPlainText();
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return t;
}

void frmFeatureResult::setText(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FeatureString->setPlainText(t);
}

void frmFeatureResult::ShowBeside(QWidget* dialog) {
  BringToTop();
  QWidget* area = parentWidget();
  if (!dialog || !area || dialog->parentWidget() != area || !dialog->isVisible()) return;
  const QRect room = area->rect(), d = dialog->geometry();
  const QSize full = size();
  // The text box and OK follow the window's size (Form_Resize), so the
  // window's contents keep no least size of the design's: the window may be
  // as small as its place.
  if (QWidget* body = widget()) body->setMinimumSize(0, 0);
  // The window in each free strip round the dialog (right, left, below,
  // above), as large as the strip lets it be, level with the dialog.
  auto within = [](int want, int lo, int hi) { return std::max(lo, std::min(want, hi)); };
  std::vector<QRect> places;
  auto add = [&](const QRect& strip, bool beside, bool before) {
    if (strip.width() <= 0 || strip.height() <= 0) return;
    const QSize s = full.boundedTo(strip.size());
    QPoint at;
    if (beside) {
      at.setX(before ? strip.right() + 1 - s.width() : strip.left());
      at.setY(within(d.top(), strip.top(), strip.bottom() + 1 - s.height()));
    } else {
      at.setX(within(d.left(), strip.left(), strip.right() + 1 - s.width()));
      at.setY(before ? strip.bottom() + 1 - s.height() : strip.top());
    }
    places.emplace_back(at, s);
  };
  add(QRect(QPoint(d.right() + 1, room.top()), room.bottomRight()), true, false);
  add(QRect(room.topLeft(), QPoint(d.left() - 1, room.bottom())), true, true);
  add(QRect(QPoint(room.left(), d.bottom() + 1), room.bottomRight()), false, false);
  add(QRect(room.topLeft(), QPoint(room.right(), d.top() - 1)), false, true);
  // The first place that holds the whole window, else the largest one that
  // still shows a useful part of the text; with none, the dialog stays in
  // front.
  const QSize least = platform::formSize(3000, 2000);
  const QRect* best = nullptr;
  for (const QRect& p : places) {
    if (p.size() == full) {
      best = &p;
      break;
    }
    if (p.width() < least.width() || p.height() < least.height()) continue;
    if (!best || qint64(p.width()) * p.height() > qint64(best->width()) * best->height()) best = &p;
  }
  if (best) setGeometry(*best);
  else dialog->raise();
}

void frmFeatureResult::OK_Click() { hide(); }

void frmFeatureResult::resizeEvent(QResizeEvent* event) {
  FormBase::resizeEvent(event);
  Form_Resize();
}

void frmFeatureResult::Form_Resize() {
  // Margins in twips from the window's outer size, taken as the inside (the
  // box's own) and the design's frame of 405 x 135 twips: the frame drawn
  // here may be higher, and the button then still ends inside the window. A
  // window smaller than the margins leaves the box and the button at no size
  // rather than below.
  const QSize inside = widget() ? widget()->size() : size();
  const int h = platform::pixelsToTwips(inside.height()) + 405,
            w = platform::pixelsToTwips(inside.width()) + 135;
  const int boxHeight = std::max(0, h - 765), boxWidth = std::max(0, w - 135);
  const int okTop = std::max(0, h - 780);
  FeatureString->setGeometry(platform::twipsRect(0, 0, boxWidth, boxHeight));
  OK->setGeometry(platform::twipsRect(0, okTop, boxWidth, 375));
}

}  // namespace forms

forms::frmFeatureResult& frmFeatureResult() { return forms::loadForm<forms::frmFeatureResult>(); }
