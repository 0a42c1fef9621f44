/*
 * A small sub-window with a command-line box, a Browse button and a Launch button that starts the
 * typed camera program. After a successful start, the line is stored as one UTF-8 line in
 * CameraProgram.txt in the configuration folder, and the window unloads. On activation, an empty
 * box is filled from that file, so the last program started is offered again. The body widget
 * turns an Enter that no control takes into a click on Launch. A global accessor at the end
 * returns the form through loadForm, which the toolbar's Camera key uses.
 */
#include "mainwindow/frmLaunchCamera.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QStandardPaths>

#include "common/Files.h"
#include "common/SharedRoutines.h"
#include "mainwindow/ToolbarIcons.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Twips.h"

namespace forms {

namespace {

// "Launch" is the window's default button: an Enter that no control takes
// (the command-line box passes it on) presses it.
class LauncherBody final : public QWidget {
 public:
  // Set by the constructor to click Launch; while it is empty, Enter falls through to the base
  // handling.
  std::function<void()> onEnter;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
      // Accepting the event stops it from travelling further up the widget tree.
      event->accept();
      onEnter();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

}  // namespace

frmLaunchCamera::frmLaunchCamera(LoadKey) : FormBase("frmLaunchCamera") {
  setWindowTitle("Launch Camera");
  setWindowIcon(programIcon());
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* body = new LauncherBody;
  body->setObjectName("frmLaunchCameraBody");
  Label3 = new QLabel("Camera Program: ", body);
  Label3->setObjectName("Label3");
  // Positions and sizes are given in the form's design units and converted to pixels by formRect.
  Label3->setGeometry(platform::formRect(0, 0, 1335, 495));
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TextCameraProgram = new QLineEdit(body);
  TextCameraProgram->setObjectName("TextCameraProgram");
  TextCameraProgram->setGeometry(platform::formRect(1560, 0, 4335, 375));
  // The caption is never clipped: with a wider font the box starts after it.
  Label3->resize(std::max(Label3->width(), Label3->sizeHint().width()), Label3->height());
  // With a label widened so that its right edge is at 120, left becomes 124; the box keeps its
  // right edge and narrows from the left to right - left + 1 pixels. Nothing moves when the box
  // already starts beyond the caption.
  if (const int left = Label3->geometry().right() + 4; left > TextCameraProgram->x()) {
    const int right = TextCameraProgram->geometry().right();
    TextCameraProgram->setGeometry(left, TextCameraProgram->y(), right - left + 1, TextCameraProgram->height());
  }
  CommandBrowseCameraProgram = new QPushButton("Browse...", body);
  CommandBrowseCameraProgram->setObjectName("CommandBrowseCameraProgram");
  CommandBrowseCameraProgram->setGeometry(platform::formRect(6000, 0, 1200, 375));
  CommandLaunchCameraProgram = new QPushButton("Launch", body);
  CommandLaunchCameraProgram->setObjectName("CommandLaunchCameraProgram");
  CommandLaunchCameraProgram->setGeometry(platform::formRect(6000, 840, 1200, 375));
  setWidget(body);
  connect(CommandBrowseCameraProgram, &QPushButton::clicked, this,
          [this] { CommandBrowseCameraProgram_Click(); });
  connect(CommandLaunchCameraProgram, &QPushButton::clicked, this,
          [this] { CommandLaunchCameraProgram_Click(); });
  // click() goes through the same handler as a mouse press, including the empty-line check.
  body->onEnter = [this] { CommandLaunchCameraProgram->click(); };
  // The design size is the size the window opens at; once the user has
  // resized it, activating it again keeps the user's size.
  resize(platform::formSize(7410, 1635));
}

QString frmLaunchCamera::CameraProgramFile() {
  QString folder = ConfigFolder;
  // With no configured folder, a folder named after the program is used under the generic
  // configuration location.
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
             QLatin1Char('/') + QLatin1String(platform::kAppTitle);
  }
  return QDir(folder).filePath(QStringLiteral("CameraProgram.txt"));
}

bool frmLaunchCamera::SaveCameraProgram(const QString& line, QString* why) {
  const QString path = CameraProgramFile();
  const QString folder = QFileInfo(path).absolutePath();
  // mkpath also succeeds when the folder already exists; only a folder that cannot be made stops
  // the save.
  if (!QDir().mkpath(folder)) {
    if (why) *why = QStringLiteral("the folder %1 cannot be made").arg(folder);
    return false;
  }
  // The line is written in UTF-8 with a CR LF ending, which the loader strips again.
  return common::writeFileReplacing(path, line.toUtf8() + "\r\n", why);
}

std::optional<QString> frmLaunchCamera::LoadCameraProgram() {
  // A regular file only, and no more of it than a line may hold.
  const std::optional<QByteArray> head = common::readRegularFile(CameraProgramFile(), 64 * 1024, true);
  // An unreadable or non-regular file gives no saved line, and the box stays empty.
  if (!head) return std::nullopt;
  // Only the first line is taken. For "cam -x\r\nmore", indexOf gives 7, left(8) keeps "cam
  // -x\r\n", and the chops leave "cam -x". Without a newline, indexOf gives -1 and left(0) is
  // empty, so the whole head is used.
  QByteArray line = head->left(head->indexOf('\n') + 1);
  if (line.isEmpty()) line = *head;
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

void frmLaunchCamera::Form_Activate() {
  // Text the user typed or browsed to is kept; only an empty box is reloaded.
  if (!TextCameraProgram->text().isEmpty()) return;
  if (const auto saved = LoadCameraProgram()) TextCameraProgram->setText(*saved);
}

void frmLaunchCamera::CommandBrowseCameraProgram_Click() {
  platform::FileDialogRequest request;
  request.title = QStringLiteral("Find Camera Program");
  request.filter = QStringLiteral("All Files (*.*)|*.*");
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().open(request);
  // A cancelled dialog, or an accepted one with no path, leaves the box unchanged.
  if (chosen.accepted() && !chosen.path.isEmpty()) TextCameraProgram->setText(chosen.path);
}

void frmLaunchCamera::CommandLaunchCameraProgram_Click() {
  const QString line = TextCameraProgram->text();
  if (line.isEmpty()) return;
  // A line that cannot be started leaves the window open and says why.
  auto& launcher = platform::launcher();
  // A result of zero or below counts as a failed start.
  if (launcher.start(line) <= 0) {
    QString text = QStringLiteral("Could not start the camera program");
    if (const QString why = launcher.failureReason(); !why.isEmpty()) text += QLatin1Char('\n') + why;
    platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }
  // The program runs; a command line that cannot be kept for the next time
  // says why.
  QString why;
  if (!SaveCameraProgram(line, &why)) {
    QString text = QStringLiteral("The camera program was started, but its command line could not be saved in %1")
                       .arg(QDir::toNativeSeparators(CameraProgramFile()));
    if (!why.isEmpty()) text += QLatin1Char('\n') + common::reasonSentence(why);
    platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
  }
  // The window unloads only after a start, whether or not the save worked; a failed start has
  // already returned with the window open.
  Unload();
}

}  // namespace forms

forms::frmLaunchCamera& frmLaunchCamera() { return forms::loadForm<forms::frmLaunchCamera>(); }
