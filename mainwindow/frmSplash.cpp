/*
 * Builds the about box: a fixed-size modal dialog whose framed body stacks centred labels above a
 * centred OK button. The constructor creates every widget and then calls Form_Load, which styles
 * the title and web-site labels and fills the notice, so Form_Load depends on those labels already
 * existing. Each time the box is shown, showEvent moves it to the centre of its screen; OK accepts
 * the dialog.
 */
#include "mainwindow/frmSplash.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "mainwindow/ToolbarIcons.h"
#include "platform/Twips.h"

namespace forms {

frmSplash::frmSplash(QWidget* owner) : QDialog(owner) {
  setObjectName("frmSplash");
  setWindowTitle("About Qeltbench");
  setWindowIcon(programIcon());
  // A fixed border, no minimise or maximise button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  setFixedSize(platform::twipsSize(6565, 3757));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  fraMainFrame = new QFrame(this);
  fraMainFrame->setObjectName("fraMainFrame");
  fraMainFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  outer->addWidget(fraMainFrame);

  auto* body = new QVBoxLayout(fraMainFrame);
  body->setContentsMargins(12, 10, 12, 10);
  // Each label is created in the frame, named, centred and appended to the body layout, so the
  // order of these calls is the top-to-bottom order in the box.
  auto label = [&](const char* name, const QString& text) {
    auto* l = new QLabel(text, fraMainFrame);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    body->addWidget(l);
    return l;
  };
  lblTitle = label("lblTitle", kTitle);
  Label1 = label("Label1", kVersion);
  lblOwnership = label("lblOwnership", kOwnership);
  lblWebSite = label("lblWebSite", kWebSite);
  lblWebSite->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The notice starts empty and Form_Load fills it; its word wrap and top-left alignment replace
  // the centring the lambda gave.
  lblNotice = label("lblNotice", QString());
  lblNotice->setWordWrap(true);
  lblNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The stretch takes any spare height, keeping the button row at the bottom of the frame.
  body->addStretch(1);

  Command1 = new QPushButton("OK", fraMainFrame);
  Command1->setObjectName("Command1");
  Command1->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(Command1);
  row->addStretch(1);
  body->addLayout(row);
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

  // Runs last because it styles and fills labels made above.
  Form_Load();
}

void frmSplash::Form_Load() {
  QFont title = lblTitle->font();
  title.setPointSize(14);
  title.setBold(true);
  lblTitle->setFont(title);
  QPalette web = lblWebSite->palette();
  web.setColor(QPalette::WindowText, QColor(0, 0, 255));
  lblWebSite->setPalette(web);
  lblNotice->setText(kNotice);
}

void frmSplash::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, not on the owner.
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // Called after the base showEvent; frameGeometry includes the window border, so the whole
    // window is centred within the screen's available area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void frmSplash::Command1_Click() { accept(); }

}  // namespace forms
