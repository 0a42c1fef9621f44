// The toolbar's dispatcher, the band buttons' enabling, and the Help menu.
#include <QAction>
#include <QToolBar>

#include "common/HelpFile.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "mainwindow/frmLaunchCamera.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmSplash.h"
#include "platform/Platform.h"

namespace forms {

void frmMain::tbToolBar_ButtonClick(const QString& key) {
  // Keys compare exactly, letter case included; the first match runs. Two
  // keys ("FFTPhase", "Compare") have no button and come from code only.
  struct Action {
    const char* key;
    void (*run)(frmMain&);
  };
  static const Action actions[] = {
      {"Open", [](frmMain& m) { m.mnuFileOpen_Click(); }},
      {"Save", [](frmMain& m) { m.mnuFileSaveAs_Click(); }},
      {"Print", [](frmMain& m) { m.mnuFilePrint_Click(); }},
      {"Histogram", [](frmMain& m) { m.ShowHistogramImage(); }},
      {"FFTPhase", [](frmMain& m) { m.ShowFftPhase(); }},
      {"Camera", [](frmMain&) { ::frmLaunchCamera().BringToTop(); }},
      {"Red", [](frmMain& m) { m.ViewBand(0); }},
      {"Green", [](frmMain& m) { m.ViewBand(1); }},
      {"Blue", [](frmMain& m) { m.ViewBand(2); }},
      {"Compare", [](frmMain& m) { m.RouteUtilities(UtilitiesOp::CompareTwoImages); }},
  };
  for (const Action& a : actions) {
    if (key != QLatin1String(a.key)) continue;
    // The actions report their own problems; anything else is ignored here.
    try {
      a.run(*this);
    } catch (...) {
    }
    return;
  }
}

void frmMain::SetBandButtons(int32_t bands) {
  for (const char* name : {"tbRed", "tbGreen", "tbBlue"})
    if (QAction* a = control(QString::fromLatin1(name))) a->setEnabled(bands == 3);
}

void frmMain::mnuHelpContents_Click() {
  // The shipped HTML page shows in the program's own help window; a compiled
  // help file goes to the desktop's viewer. When neither works the user is
  // told why.
  common::ShowHelp(this, QString::fromLatin1(common::kMainHelpFile));
}

void frmMain::mnuHelpAbout_Click() {
  frmSplash box(this);
  box.exec();
}

}  // namespace forms
