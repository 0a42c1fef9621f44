#include "forms/TabbedDialog.h"

#include <QVBoxLayout>

#include "forms/ProgramIcon.h"
#include "platform/Twips.h"

namespace forms {

TabbedDialog::TabbedDialog(const QString& formName, const QString& caption,
                           const QStringList& tabCaptions, QWidget* parent)
    : FormBase(formName, parent) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(6, 6, 6, 6);
  tabs_ = new QTabBar(body);
  tabs_->setObjectName(formName + "TabStrip");
  tabs_->setExpanding(false);
  tabs_->setDrawBase(true);
  // Every tab shows its whole caption; the window is as wide as the strip.
  tabs_->setUsesScrollButtons(false);
  tabs_->setElideMode(Qt::ElideNone);
  for (const QString& t : tabCaptions) tabs_->addTab(t);
  page_ = new QWidget(body);
  page_->setMinimumSize(platform::formSize(6600, 3750));
  layout->addWidget(tabs_);
  layout->addWidget(page_, 1);
  setWidget(body);
  setWindowTitle(caption);
  setWindowIcon(programIcon());
}

QGroupBox* TabbedDialog::addFrame(const QString& title, const QString& firstOption) {
  auto* f = new QGroupBox(title, page_);
  f->setGeometry(platform::formRect(0, 0, 6450, 3600));
  auto* opt = new QRadioButton(firstOption, f);
  opt->setGeometry(platform::formRect(180, 390, 6000, 330));
  frames_.push_back(f);
  options_.push_back(opt);
  placeFrame(f, -10000, -10000);
  return f;
}

void TabbedDialog::placeFrame(QWidget* frame, int leftTwips, int topTwips) {
  frame->move(platform::formPoint(leftTwips, topTwips));
  // A parked frame is out of reach: no Tab stops on its controls and no key
  // or click reaches them, so nothing the user cannot see chooses an
  // operation or takes a value.
  frame->setEnabled(leftTwips >= 0 && topTwips >= 0);
}

bool TabbedDialog::inView(const QWidget* frame) {
  return !frame->isHidden() && frame->x() >= 0 && frame->y() >= 0;
}

}  // namespace forms
