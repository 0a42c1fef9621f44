// frmEnhancement: the enhancement dialog (histogram, pseudocolour,
// sharpening and smoothing operations).
#pragma once

#include "forms/TabbedDialog.h"

namespace forms {

class frmEnhancement : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmEnhancement(LoadKey);

  // "Histograms" (1), "Pseudocolor" (2), "Sharpening" (3), "Smoothing" (4).
  QTabBar* EnhancementTabStrip;
  // The chosen method's number (1 "Histogram Equalization", 13 "Gray level
  // mapping", 16 "Sharpening Algorithm I", 25 "Mean filter", ...).
  int CommandOptions = 0;

  void Form_Load() override;
  // Tab n (from 1): its option frame comes into view, the others go, and
  // its first method is chosen.
  void EnhancementTabStrip_Click(int tab);
};

}  // namespace forms

forms::frmEnhancement& frmEnhancement();
