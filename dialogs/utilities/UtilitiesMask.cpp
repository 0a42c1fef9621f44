// The Utilities dialog's convolution mask: its receiver, the blur panel's
// linked lists and the blur mask builder.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "bridge/Shapes.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmUtilities.h"

namespace forms {

void frmUtilities::SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref) {
  MaskHeight = mask_height;
  MaskWidth = mask_width;
  BlurMaskCut.clear();
  const int64_t cells = static_cast<int64_t>(mask_height) * mask_width;
  if (mask_height <= 0 || mask_width <= 0 || cells <= 0) return;
  const size_t n = std::min({static_cast<size_t>(cells), ref.size(), size_t{121}});
  std::copy_n(ref.begin(), n, MaskValues.begin());
}

void frmUtilities::RefreshBlurMask() { ComboSpecifyBlur_Change(2); }

void frmUtilities::ComboSpecifyBlur_Change(int x) {
  auto text = [this](int i) { return ComboSpecifyBlur[static_cast<size_t>(i)]->currentText(); };
  auto list = [this](int i) { return ComboSpecifyBlur[static_cast<size_t>(i)]; };
  // The mask size and the shape size follow each other; each write runs this
  // handling again for the list written.
  if (x == 0) common::setListText(list(5), text(0));
  if (x == 1) common::setListText(list(6), text(1));
  if (x == 5 || x == 6) {
    const int mask = x == 5 ? 0 : 1;
    const auto m = common::tryInt16(text(mask));
    const auto s = common::tryInt16(text(x));
    // A comparison that cannot be made copies the shape size anyway.
    if (!m || !s || *m < *s) common::setListText(list(mask), text(x));
  }
  // The shape decides which size fields show and what they are called.
  const int shape = common::listIndex(list(2));
  QLabel* l55 = Label1[55];
  QLabel* l56 = Label1[56];
  if (shape == 0) {
    l55->setText("Diameter:");
    l55->setVisible(true);
    list(5)->setVisible(true);
    l56->setVisible(false);
    list(6)->setVisible(false);
  } else if (shape == -1 || shape == 1) {
    if (shape == -1) common::setListIndex(list(2), 1);
    l55->setText("Height:");
    l55->setVisible(true);
    list(5)->setVisible(true);
    l56->setText("Width:");
    l56->setVisible(true);
    list(6)->setVisible(true);
  } else {
    for (QWidget* w : std::initializer_list<QWidget*>{l55, list(5), l56, list(6)}) w->setVisible(false);
  }
  // Then the mask is built anew from the lists.
  BuildBlurMask();
}

void frmUtilities::BuildBlurMask() {
  auto text = [this](int i) { return ComboSpecifyBlur[static_cast<size_t>(i)]->currentText(); };
  BlurMaskCut.clear();
  // Sizes first, each stored as soon as it converts.
  const auto heightText = common::tryInt32(text(0));
  if (!heightText) return;
  MaskHeight = *heightText;
  const auto widthText = common::tryInt32(text(1));
  if (!widthText) return;
  MaskWidth = *widthText;
  const auto b16 = common::tryInt16(text(0));
  const auto f16 = common::tryInt16(text(1));
  if (!b16 || !f16) return;
  // 16-bit arithmetic: a result outside its range ends the build.
  auto fits = [](long v) { return v >= -32768 && v <= 32767; };
  const long b = *b16, f = *f16;
  if (!fits(b + f) || !fits(b * f)) return;
  // The centre cell, where every shape is centred (truncating).
  const long l = static_cast<long>(qelt::shapes::middleCell(b)), h = static_cast<long>(qelt::shapes::middleCell(f));
  const long g = (b + f) / 4;
  if (!fits(g * g)) return;
  const double spread = static_cast<double>((b + f) / 2 - 3) * std::log(3.0) + 2 * std::log(2.0);
  const double ratio = static_cast<double>(g * g) / spread;
  // b + f of 3 or less: no spread, no cell.
  if (!(ratio > 0) || !std::isfinite(ratio)) return;
  const double sigma = std::sqrt(ratio);
  const double k = 1.0 / 2.0 / sigma / sigma;

  const int method = common::listIndex(ComboSpecifyBlur[3]);
  for (long i = 0; i < b; ++i) {
    for (long j = 0; j < f; ++j) {
      const long n = f * i + j;
      if (!fits(n) || n < 0 || n > 121) return;
      const auto w = common::tryDouble(text(4));
      if (!w) return;
      double v = 0;
      if (method == 0) {
        v = *w;
      } else if (method == 1) {
        v = n == f * l + h ? *w * static_cast<double>(b * f) : *w;
      } else {
        const double d2 = static_cast<double>((i - l) * (i - l) + (j - h) * (j - h));
        v = *w * (std::exp(-d2 * k) * static_cast<double>(b * f));
      }
      MaskValues[static_cast<size_t>(n)] = v;
    }
  }

  // The shape keeps the cells the server's image of the same shape and size
  // holds about the centre cell (bridge/Shapes.h).
  const int shape = common::listIndex(ComboSpecifyBlur[2]);
  using qelt::shapes::MaskShape;
  std::vector<char> onLine;
  if (shape >= 2 && shape <= 5 && b > 0 && f > 0) {
    onLine.assign(static_cast<size_t>(b * f), 0);
    const auto ends = qelt::shapes::lineEnds(static_cast<MaskShape>(shape), static_cast<int32_t>(b),
                                             static_cast<int32_t>(f));
    for (const auto& [col, row] : qelt::shapes::lineCells(ends)) onLine[static_cast<size_t>(row * f + col)] = 1;
  }
  for (long i = 0; i < b; ++i) {
    for (long j = 0; j < f; ++j) {
      const long n = f * i + j;
      if (n < 0 || n > 121) return;
      bool keep = true;
      switch (shape) {
        case 0: {
          // The circle of that diameter; a mask it does not fit cuts it,
          // which Apply refuses.
          const auto diameter = common::tryDouble(text(5));
          if (!diameter) return;
          if (n == 0) BlurMaskCut = QString::fromStdString(qelt::shapes::circleCut(*diameter, b, f));
          keep = qelt::shapes::insideCircle(j - h, i - l, *diameter / 2);
          break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
          // The horizontal and vertical lines through the centre, the
          // diagonals from corner to corner.
          keep = onLine[static_cast<size_t>(n)] != 0;
          break;
        default: {
          // Exactly H rows and W columns, the block's own middle cell on the
          // centre: an even side leans up and left.
          const auto H = common::tryInt32(text(5));
          const auto W = common::tryInt32(text(6));
          if (!H || !W) return;
          keep = qelt::shapes::insideBlock(j - h, i - l, *W, *H);
          break;
        }
      }
      if (!keep) MaskValues[static_cast<size_t>(n)] = 0;
    }
  }
}

}  // namespace forms
