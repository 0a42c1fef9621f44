#include "dialogs/enhancement/frmEnhancement.h"

#include "common/SetAndNotify.h"

namespace forms {

namespace {
constexpr int kFirstMethod[] = {1, 13, 16, 25};
}

frmEnhancement::frmEnhancement(LoadKey)
    : TabbedDialog("frmEnhancement", "Enhancement",
                   {"Histograms", "Pseudocolor", "Sharpening", "Smoothing"}),
      EnhancementTabStrip(tabStrip()) {
  addFrame("Histograms", "Histogram Equalization");
  addFrame("Pseudocolor", "Gray level mapping");
  addFrame("Sharpening", "Sharpening Algorithm I");
  addFrame("Smoothing", "Mean filter");
  for (int i = 0; i < 4; ++i) {
    common::onOptionClick(firstOption(i), [this, i] { CommandOptions = kFirstMethod[i]; });
  }
}

void frmEnhancement::Form_Load() {
  common::onTabClick(EnhancementTabStrip, [this](int index) { EnhancementTabStrip_Click(index + 1); });
  EnhancementTabStrip_Click(EnhancementTabStrip->currentIndex() + 1);
}

void frmEnhancement::EnhancementTabStrip_Click(int tab) {
  if (tab < 1 || tab > 4) return;
  for (int i = 0; i < 4; ++i) {
    if (i == tab - 1) placeFrame(frame(i), 30, 0);
    else placeFrame(frame(i), -10000, -10000);
  }
  common::selectOption(firstOption(tab - 1), common::Notify::Always);
}

}  // namespace forms

forms::frmEnhancement& frmEnhancement() { return forms::loadForm<forms::frmEnhancement>(); }
