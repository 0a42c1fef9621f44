// frmIterativeSurrounds: the fourteen surround patterns of the iterative
// morphological filtering, each a ring of six hexagonal cells around an
// empty centre, numbered as the analysis dialog's surround boxes.
#pragma once

#include <array>

#include <QPushButton>
#include <QWidget>

#include "forms/Forms.h"

namespace forms {

class frmIterativeSurrounds : public FormBase {
  Q_OBJECT
 public:
  explicit frmIterativeSurrounds(LoadKey);

  // Ring cells of each pattern 1..14: top, upper right, lower right,
  // bottom, lower left, upper left.
  static const std::array<std::array<int, 6>, 14> kPatterns;

  QWidget* Picture1 = nullptr;
  QPushButton* cmdOK = nullptr;

  void Form_Load() override;
};

}  // namespace forms

forms::frmIterativeSurrounds& frmIterativeSurrounds();
