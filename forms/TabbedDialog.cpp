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
  for (const QString& t : tabCaptions) tabs_->addTab(t);
  page_ = new QWidget(body);
  page_->setMinimumSize(440, 250);
  layout->addWidget(tabs_);
  layout->addWidget(page_, 1);
  setWidget(body);
  setWindowTitle(caption);
  setWindowIcon(programIcon());
}

QGroupBox* TabbedDialog::addFrame(const QString& title, const QString& firstOption) {
  auto* f = new QGroupBox(title, page_);
  f->setGeometry(0, 0, 430, 240);
  auto* opt = new QRadioButton(firstOption, f);
  opt->setGeometry(12, 26, 400, 22);
  frames_.push_back(f);
  options_.push_back(opt);
  placeFrame(f, -10000, -10000);
  return f;
}

void TabbedDialog::placeFrame(QWidget* frame, int leftTwips, int topTwips) {
  frame->move(platform::twipsToPixels(leftTwips), platform::twipsToPixels(topTwips));
}

bool TabbedDialog::inView(const QWidget* frame) {
  return !frame->isHidden() && frame->x() >= 0 && frame->y() >= 0;
}

}  // namespace forms
