// frmFeatureResult: the "Feature Result" window, a text window shared by the
// analysis dialog's Features tab (the feature file and its records) and the
// pattern classification dialog (the files it lists and its output). Its
// text is shared state: the feature run's storing step reads it to tell a
// new file from a chosen one.
//
//   ::frmFeatureResult().setText(text);   // loads the window hidden on first use
//   ::frmFeatureResult().BringToTop();    // shows it
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "forms/Forms.h"

namespace forms {

class frmFeatureResult : public FormBase {
  Q_OBJECT
 public:
  explicit frmFeatureResult(LoadKey);

  // The editable text box (Courier, both scroll bars) and the OK button
  // under it.
  QPlainTextEdit* FeatureString = nullptr;
  QPushButton* OK = nullptr;

  // The box's text with CR LF line ends, as the feature file holds it.
  QString text() const;
  // Replaces the box's text; CR LF, CR and LF all end a line.
  void setText(const QString& text);

  void Form_Load() override;
  // Shows the window where it covers no control of `dialog`: beside it,
  // below or above it in the workspace, made smaller where the room is
  // smaller. Where no such room is, the dialog stays in front, so that the
  // user's next clicks reach its controls.
  void ShowBeside(QWidget* dialog);
  // Hides the window; its text stays.
  void OK_Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The text box and the button follow the window's size.
  void Form_Resize();
};

}  // namespace forms

// Loads the window on first reference (hidden, empty).
forms::frmFeatureResult& frmFeatureResult();
