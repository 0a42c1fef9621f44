// The Noise tab: six noise generators on a copy of the current image or on a
// new black image.
#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"
#include "forms/OperationRunner.h"

namespace forms {

namespace {
// The three variance lists share these texts, so the position sync further down always pairs equal
// values.
const QStringList kVariances{"100", "200", "300", "400", "500", "600", "700", "800"};
const QStringList kProbabilities{"0.02", "0.03", "0.05", "0.08", "0.10", "0.15", "0.20"};
// Heights and widths offered for the black image.
const QStringList kSizes{"32", "64", "128", "256", "512"};
}  // namespace

void frmRestoration::buildNoisePanel() {
  auto* area = new QFrame(Noise);
  area->setObjectName("NoiseOperations");
  place(area, 120, 0, 8655, 3135);
  // Qt makes radio buttons exclusive only among siblings. The group makes the six generators
  // exclusive across the four frames they are spread over.
  noiseOptions_ = new QButtonGroup(this);
  QFrame* rows[4];
  for (int i = 0; i < 4; ++i) {
    rows[i] = new QFrame(area);
    rows[i]->setFrameShape(QFrame::Box);
    // Rows are 720 apart: row 0 is at 240 and row 3 is at 2400.
    place(rows[i], 0, 240 + 720 * i, 8655, 615);
  }
  NegativeExponential = named(optionAt(rows[0], nullptr, "Negative Exponential", 120, 240, 2000), "NegativeExponential");
  Rayleigh = named(optionAt(rows[0], nullptr, "Rayleigh", 2160, 240, 1000), "Rayleigh");
  Gaussian = named(optionAt(rows[1], nullptr, "Gaussian", 120, 240, 1900), "Gaussian");
  Uniform = named(optionAt(rows[1], nullptr, "Uniform", 2160, 240, 1000), "Uniform");
  Gamma = named(optionAt(rows[2], nullptr, "Gamma", 120, 240, 1900), "Gamma");
  SaltAndPepper = named(optionAt(rows[3], nullptr, "Salt and Pepper", 120, 240, 1900), "SaltAndPepper");
  for (QRadioButton* o : {NegativeExponential, Rayleigh, Gaussian, Uniform, Gamma, SaltAndPepper})
    noiseOptions_->addButton(o);

  labelAt(rows[0], "Variance:", 3200, 270, 1000);
  // Negative exponential and Rayleigh share this variance list.
  VarianceN_R = named(listAt(rows[0], kVariances, "100", 4200, 240, 975, true, ListStart::Typed), "VarianceN_R");
  labelAt(rows[1], "Variance:", 3200, 270, 1000);
  // Gaussian and uniform share this variance list and the mean list.
  VarianceG_U = named(listAt(rows[1], kVariances, "100", 4200, 240, 975, true, ListStart::Typed), "VarianceG_U");
  labelAt(rows[1], "Mean:", 5500, 270, 850);
  Mean = named(listAt(rows[1], {"-20", "-10", "0", "10", "20"}, "0", 6360, 240, 975, true, ListStart::Typed), "Mean");
  labelAt(rows[2], "Variance:", 3200, 270, 1000);
  VarianceG = named(listAt(rows[2], kVariances, "100", 4200, 240, 975, true, ListStart::Typed), "VarianceG");
  labelAt(rows[2], "Alpha:", 5500, 270, 850);
  Alpha = named(listAt(rows[2], {"1", "2", "3", "4", "5"}, "1", 6360, 240, 975, true, ListStart::Typed), "Alpha");
  labelAt(rows[3], "Probabilities of pepper:", 2160, 270, 2000);
  Pepper = named(listAt(rows[3], kProbabilities, "0.03", 4200, 240, 975, true, ListStart::Typed), "Pepper");
  labelAt(rows[3], "of salt:", 5500, 270, 850);
  Salt = named(listAt(rows[3], kProbabilities, "0.03", 6360, 240, 975, true, ListStart::Typed), "Salt");

  // The variance lists move together by position when one is picked.
  QComboBox* variances[] = {VarianceN_R, VarianceG_U, VarianceG};
  for (QComboBox* v : variances) {
    // Each handler captures its own list, so it can skip that list when copying the position to
    // the others.
    common::onListClick(v, [this, v] {
      const int pos = common::listIndex(v);
      // Typed text has no list position, so it is not copied to the other lists.
      if (pos < 0) return;
      for (QComboBox* other : {VarianceN_R, VarianceG_U, VarianceG})
        if (other != v) common::setListIndex(other, pos);
    });
  }

  UseCurrent = named(optionAt(Noise, nullptr, "Use current image", 240, 3240, 2400), "UseCurrent");
  UseBlack = named(optionAt(Noise, nullptr, "Use black image", 240, 3720, 2400), "UseBlack");
  UseCurrent->setChecked(true);
  lblHeightNoise = labelAt(Noise, "Height:", 2880, 3750, 800);
  Height_Noise = named(listAt(Noise, kSizes, "256", 3720, 3720, 975, true, ListStart::Typed), "Height_Noise");
  lblWidthNoise = labelAt(Noise, "Width:", 5520, 3750, 800);
  Width_Noise = named(listAt(Noise, kSizes, "256", 6360, 3720, 975, true, ListStart::Typed), "Width_Noise");
  // The height and width lists are shown only while the black image is chosen.
  auto showSizes = [this](bool show) {
    showControls({lblHeightNoise, Height_Noise, lblWidthNoise, Width_Noise}, show);
  };
  // They start hidden because the current image starts chosen.
  showSizes(false);
  common::onOptionClick(UseBlack, [showSizes] { showSizes(true); });
  common::onOptionClick(UseCurrent, [showSizes] { showSizes(false); });

  // Rows. Reset chooses the first generator and the current image, and puts
  // the lists back to the texts they were made with.
  const auto always = common::Notify::Always;
  std::vector<ControlValue> resets = {resetOption(NegativeExponential, always), resetOption(UseCurrent, always)};
  for (QComboBox* l : {VarianceN_R, VarianceG_U, VarianceG, Mean, Alpha, Pepper, Salt, Height_Noise, Width_Noise})
    resets.push_back(resetListText(l, l->currentText()));
  const auto number = [](QComboBox* l) { return numberOf(l); };
  auto& op = ImagingOp();
  // A noise row runs on a copy of the current image or on the black image.
  const auto add = [this](OperationRow row) {
    row.input = Input::CopyOrBlack;
    Operations.add(std::move(row));
  };
  // Only this first row carries the reset steps, so Reset restores every noise control at once.
  add({.code = RestorationOp::NegativeExponentialNoise, .result = "NegExpNoise", .panel = 1,
                  .option = NegativeExponential, .resets = resets,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    return op.Neg_Exp_Noise(r.input, number(VarianceN_R));
                  })});
  add({.code = RestorationOp::RayleighNoise, .result = "RayNoise", .panel = 1, .option = Rayleigh,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    return op.Rayleigh_Noise(r.input, number(VarianceN_R));
                  })});
  add({.code = RestorationOp::GaussianNoise, .result = "GaussNoise", .panel = 1, .option = Gaussian,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    const double var = number(VarianceG_U);
                    // Gaussian and uniform read the same variance and mean lists.
                    return op.Gaussian_Noise(r.input, var, number(Mean));
                  })});
  add({.code = RestorationOp::UniformNoise, .result = "UniNoise", .panel = 1, .option = Uniform,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    const double var = number(VarianceG_U);
                    return op.Uniform_Noise(r.input, var, number(Mean));
                  })});
  add({.code = RestorationOp::GammaNoise, .result = "GammaNoise", .panel = 1, .option = Gamma,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    const double var = number(VarianceG);
                    // The shape is a whole number: a fraction or a text that is no number is refused.
                    return op.Gamma_Noise(r.input, var, wholeOf(Alpha));
                  })});
  add({.code = RestorationOp::SaltAndPepperNoise, .result = "SaltPepNoise", .panel = 1,
                  .option = SaltAndPepper,
                  .call = restorationCall([this, &op, number](RestorationRun& r) {
                    const double psalt = number(Salt);
                    // Speckle_Noise takes the salt probability first, then the pepper probability.
                    return op.Speckle_Noise(r.input, psalt, number(Pepper));
                  })});
}

}  // namespace forms
