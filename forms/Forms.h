// Forms that load on first reference.
//
// A form is a class named as the form (forms::frmAnalysis) with a global
// accessor of the same name (frmAnalysis()). The first call of the accessor
// creates the form hidden in the main window's workspace and runs its
// Form_Load; closing the form runs its Form_QueryUnload (which may refuse)
// and Form_Unload, and destroys it; the next call of the accessor loads it
// again. loadedForm<F>() answers the form without loading it.
//
// Inside namespace forms the bare name frmAnalysis names the class, so code
// there calls the accessor as ::frmAnalysis(). The constructors take a
// LoadKey, so that a bare frmAnalysis() there does not compile instead of
// making a stray form.
#pragma once

#include <functional>
#include <vector>

#include <QMdiSubWindow>
#include <QString>

class QMdiArea;

namespace forms {

struct LoadKey {
  explicit LoadKey() = default;
};

class FormBase : public QMdiSubWindow {
  Q_OBJECT
 public:
  // `formName` is the form's name; it is also the object name.
  explicit FormBase(const QString& formName, QWidget* parent = nullptr);
  ~FormBase() override;

  QString formName() const { return objectName(); }

  // Runs once, right after the form is made.
  virtual void Form_Load() {}
  // Each time the form becomes the active child window.
  virtual void Form_Activate() {}
  // Asked before the form closes; false keeps it open.
  virtual bool Form_QueryUnload() { return true; }
  // The form's own close handling; runs once.
  virtual void Form_Unload() {}

  // Closes the form (its unload runs) and destroys it.
  void Unload();
  bool unloaded() const { return unloaded_; }

  // Shows the form as a child window and brings it to the top, active.
  void BringToTop();

  // Grows each widget that holds controls placed by hand inside a layout to
  // hold them all, and the window to hold its contents: a form never opens
  // smaller than what it shows (a fixed size stays fixed, at the grown
  // size). Runs after Form_Load.
  void fitToContents();

  // Moves the window up or left as far as it needs to lie whole inside the
  // workspace, along each direction where it fits (where it does not, the
  // workspace scrolls to it). Runs each time the form is shown.
  void keepInsideWorkspace();

  // For the accessors.
  void setDetach(std::function<void()> detach) { detach_ = std::move(detach); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void runUnload();
  std::function<void()> detach_;
  bool unloaded_ = false;
};

// The forms loaded now, oldest first.
std::vector<FormBase*> loadedForms();
// The loaded form of that name, or nullptr.
FormBase* loadedFormNamed(const QString& name);
// Called with the form's name at each unload (for tests and tracing).
void setUnloadObserver(std::function<void(const QString&)> observer);

// The workspace that holds the forms: the main window's (see MainWindowLink.h).
QMdiArea* formHost();

// Adds a form to the workspace, hidden.
void attachToHost(QMdiArea* host, QMdiSubWindow* window);

template <class F>
struct FormInstance {
  static inline F* current = nullptr;
};

template <class F>
F* loadedForm() {
  return FormInstance<F>::current;
}

template <class F>
F& loadForm() {
  if (F* f = FormInstance<F>::current) return *f;
  QMdiArea* host = formHost();
  F* f = new F(LoadKey{});
  FormInstance<F>::current = f;
  f->setDetach([f] {
    if (FormInstance<F>::current == f) FormInstance<F>::current = nullptr;
  });
  f->setAttribute(Qt::WA_DeleteOnClose);
  attachToHost(host, f);
  f->Form_Load();
  f->fitToContents();
  return *f;
}

}  // namespace forms
