#include "dialogs/analysis/frmFeatureResult.h"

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
