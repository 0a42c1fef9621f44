// The Utilities dialog's Create operations: patterns, waves, band extraction
// and assembly, the black image and noise.
#include <cmath>

#include <opencv2/core.hpp>

#include "mainwindow/frmMain.h"
#include "tests/dialogs/UtilitiesHarness.h"

using namespace qelt::test;

namespace {

class UtilitiesCreate : public UtilitiesTest {
 protected:
  // The six boxes of a shape panel, by index.
  static void fill(std::array<QComboBox*, 6>& boxes, std::array<const char*, 6> texts) {
    for (size_t i = 0; i < 6; ++i) typeInto(boxes[i], texts[i]);
  }
  static void fill(std::array<QComboBox*, 4>& boxes, const char* height, const char* width, const char* freq) {
    typeInto(boxes[0], height);
    typeInto(boxes[1], width);
    typeInto(boxes[2], freq);
  }
  static QString named(const forms::QueuedImage& q, const char* name) { return name + QString::number(q.index); }
  // A click on the queue's "Delete all" button.
  void deleteAllImages() {
    ASSERT_TRUE(main->DeleteAllImage->isVisible() && main->DeleteAllImage->isEnabled());
    click(main->DeleteAllImage);
    processEvents();
  }
};

// ---------------------------------------------------------------- patterns

TEST_F(UtilitiesCreate, EachPatternBindsItsBoxesAndIsNamedByItsSuffix) {
  // A current image is there, and does not lend its name.
  queue(storeGray(4, 4, [](int, int) { return 1; }), "current.pgm");
  forms::frmUtilities& u = ::frmUtilities();
  u.show();
  struct Case {
    forms::UtilitiesOp operation;
    std::function<void()> prepare;
    const char* op;
    const char* args;
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {
      {Op::Checkerboard, [] {}, "Create_Checkboard", "256, 256, 0, 0, 32, 32", "Checkerboard", 256, 256},
      {Op::Checkerboard, [&] { fill(u.ComboCheckerboard, {"40", "60", "1", "2", "3", "4"}); },
       "Create_Checkboard", "60, 40, 2, 1, 4, 3", "Checkerboard", 40, 60},
      {Op::Circle, [&] { fill(u.ComboCircle, {"40", "60", "10", "20", "5", "7"}); }, "Create_Circle",
       "60, 40, 20, 10, 5", "Circle", 40, 60},
      {Op::Circle, [&] { tick(u.CheckDegenerateCircle, true); },
       "Create_Degenerate_Circle", "60, 40, 20, 10, 5, 7", "Circle", 40, 60},
      {Op::Ellipse, [&] { fill(u.ComboEllipse, {"100", "300", "32", "200", "40", "20"}); },
       "Create_Ellipse", "300, 100, 200, 32, 40, 20", "Ellipse", 100, 300},
      {Op::Line, [&] { fill(u.ComboLine, {"40", "60", "1", "2", "3", "4"}); }, "Create_Line",
       "60, 40, 2, 1, 4, 3", "Line", 40, 60},
      {Op::Rectangle, [&] { fill(u.ComboRectangle, {"40", "60", "1", "2", "3", "4"}); },
       "Create_Rectangle", "60, 40, 2, 1, 4, 3", "Rectangle", 40, 60},
  };
  ConsoleRecorder record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    chooseOperation(c.operation);
    c.prepare();
    record.clear();
    const auto made = apply(u);
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(record.calls(c.op), QStringList{c.args});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].caption, named(made[0], c.name));
    EXPECT_EQ(stored(made[0].handle)->rows(), c.rows);
    EXPECT_EQ(stored(made[0].handle)->cols(), c.cols);
  }

  chooseOperation(Op::BlackImage);
  typeInto(u.ComboBlackImage[0], "30");
  typeInto(u.ComboBlackImage[1], "40");
  const auto black = apply(u);
  ASSERT_EQ(black.size(), 1u);
  EXPECT_EQ(black[0].caption, named(black[0], "Black_Image"));
  EXPECT_EQ(stored(black[0].handle)->rows(), 30);
  EXPECT_EQ(stored(black[0].handle)->cols(), 40);
  EXPECT_EQ(cv::countNonZero(stored(black[0].handle)->bands[0]), 0);
}

TEST_F(UtilitiesCreate, TheDefaultCheckerboardHas32PixelCells) {
  forms::frmUtilities& u = dialog(Op::Checkerboard);
  const auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  const cv::Mat m = stored(made[0].handle)->bands[0];
  ASSERT_EQ(m.rows, 256);
  ASSERT_EQ(m.cols, 256);
  EXPECT_EQ(m.at<uint8_t>(0, 0), m.at<uint8_t>(32, 32));
  EXPECT_NE(m.at<uint8_t>(0, 0), m.at<uint8_t>(0, 32));
  EXPECT_NE(m.at<uint8_t>(0, 0), m.at<uint8_t>(32, 0));
  EXPECT_EQ(m.at<uint8_t>(0, 0), m.at<uint8_t>(31, 31));
  EXPECT_EQ(m.at<uint8_t>(255, 255), m.at<uint8_t>(224, 224));
}

TEST_F(UtilitiesCreate, SizesNoOneMeansGiveTheBridgesMessageAndTheNextResultKeepsItsName) {
  const int32_t a = storeGray(4, 4, [](int r, int c) { return r + c; });
  queue(storeGray(4, 4, [](int, int) { return 2; }), "b.pgm");
  queue(a, "a.pgm");
  forms::frmUtilities& u = ::frmUtilities();
  u.show();
  const QString generatorText = QString::fromStdString(ImagingOp().Get_Error_String(3));
  const QString blackText = QString::fromStdString(ImagingOp().Get_Error_String(1));
  const QString kSizes = "The size must be at least 1 x 1 and at most 16384 x 16384 pixels.";
  struct Case {
    forms::UtilitiesOp operation;
    std::function<void()> prepare;
    QString message;
  };
  const Case cases[] = {
      // The bridge's text, and the server's reason under it.
      // A size below what its field takes: the field's line in place of the server's.
      {Op::Checkerboard, [&] { typeInto(u.ComboCheckerboard[1], "0"); }, generatorText + "\nImage width: a whole number of 1 or more."},
      {Op::Checkerboard,
       [&] {
         typeInto(u.ComboCheckerboard[0], "20000");
         typeInto(u.ComboCheckerboard[1], "20000");
       },
       generatorText + "\nImage too large."},
      {Op::BlackImage,
       [&] {
         typeInto(u.ComboBlackImage[0], "20000");
         typeInto(u.ComboBlackImage[1], "20000");
       },
       blackText + "\n" + kSizes},
      {Op::BlackImage, [&] { typeInto(u.ComboBlackImage[1], "-5"); }, blackText + "\nImage width: a whole number of 1 or more."},
      {Op::SquareWave, [&] { fill(u.ComboSquareWave, "20000", "20000", "4"); },
       generatorText + "\nImage too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    chooseOperation(c.operation);
    c.prepare();
    const size_t live = liveImages();
    EXPECT_TRUE(apply(u).empty());
    EXPECT_EQ(shown(), QStringList{c.message});
    EXPECT_EQ(liveImages(), live);
  }
  // An ordinary operation next is named after the current image again.
  chooseOperation(Op::Add);
  activate(u);
  pick(u.ComboSecondImage, "b.pgm");
  const auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].caption, named(made[0], "a.pgm_Add"));
}

// ---------------------------------------------------------------- waves

TEST_F(UtilitiesCreate, WavesAreCutFromASquareWhoseFrequencyFollowsTheShorterSide) {
  forms::frmUtilities& u = ::frmUtilities();
  u.show();
  using U = forms::frmUtilities;
  struct Case {
    forms::UtilitiesOp operation;
    std::array<QComboBox*, 4> U::*boxes;
    const char *height, *width, *freq;
    const char* direction;  // chosen; "typed:" + text when typed instead
    const char* op;
    const char* args;
    const char* crop;  // nullptr: no crop
    const char* name;
  };
  const Case cases[] = {
      {Op::CosineWave, &U::ComboCosineWave, "256", "128", "32", "Horizontal", "Create_Cosine",
       "256, 64, 1", "0, 0, 256, 128", "Cosine_Wave"},
      {Op::CosineWave, &U::ComboCosineWave, "256", "128", "32", "Vertical", "Create_Cosine", "256, 32, 2",
       "0, 0, 256, 128", "Cosine_Wave"},
      {Op::SineWave, &U::ComboSineWave, "128", "256", "32", "Vertical", "Create_Sine", "256, 64, 2",
       "0, 0, 128, 256", "Sine_Wave"},
      {Op::SineWave, &U::ComboSineWave, "128", "256", "32", "Horizontal", "Create_Sine", "256, 32, 1",
       "0, 0, 128, 256", "Sine_Wave"},
      // 300 / 200 x 3 = 4.5 goes to 4, x 5 = 7.5 to 8.
      {Op::SineWave, &U::ComboSineWave, "200", "300", "3", "Vertical", "Create_Sine", "300, 4, 2",
       "0, 0, 200, 300", "Sine_Wave"},
      {Op::SineWave, &U::ComboSineWave, "200", "300", "5", "Vertical", "Create_Sine", "300, 8, 2",
       "0, 0, 200, 300", "Sine_Wave"},
      {Op::SquareWave, &U::ComboSquareWave, "256", "256", "32", "Horizontal", "Create_Squarewave",
       "256, 32, 1", nullptr, "Square_Wave"},
      // A typed direction has no entry: each panel's first direction runs.
      {Op::CosineWave, &U::ComboCosineWave, "256", "128", "32", "typed:Horizontal", "Create_Cosine",
       "256, 32, 2", "0, 0, 256, 128", "Cosine_Wave"},
      {Op::SquareWave, &U::ComboSquareWave, "256", "128", "32", "typed:Vertical", "Create_Squarewave",
       "256, 64, 1", "0, 0, 256, 128", "Square_Wave"},
  };
  ConsoleRecorder record;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.height + " x " + c.width + " " + c.direction);
    chooseOperation(c.operation);
    std::array<QComboBox*, 4>& boxes = u.*(c.boxes);
    fill(boxes, c.height, c.width, c.freq);
    const QString direction = c.direction;
    if (direction.startsWith("typed:")) {
      // Chosen first, so that the typed text differs from the entry shown.
      pick(boxes[3], direction.mid(6) == "Vertical" ? "Horizontal" : "Vertical");
      typeInto(boxes[3], direction.mid(6));
      ASSERT_EQ(common::listIndex(boxes[3]), -1);
    } else {
      pick(boxes[3], direction);
    }
    record.clear();
    const size_t live = liveImages();
    const auto made = apply(u);
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(record.calls(c.op), QStringList{c.args});
    EXPECT_EQ(record.after("Crop"), c.crop ? QStringList{c.crop} : QStringList{});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].caption, named(made[0], c.name));
    EXPECT_EQ(stored(made[0].handle)->rows(), QString(c.height).toInt());
    EXPECT_EQ(stored(made[0].handle)->cols(), QString(c.width).toInt());
    // The result and its display copy: the uncut square is gone.
    EXPECT_EQ(liveImages(), live + 2);
  }
}

TEST_F(UtilitiesCreate, AWaveWithASideOfZeroEndsInTheErrorHandler) {
  forms::frmUtilities& u = dialog(Op::CosineWave);
  fill(u.ComboCosineWave, "256", "0", "32");
  pick(u.ComboCosineWave[3], "Horizontal");
  ConsoleRecorder record;
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"Exception captured with error message: Division by zero\nImage width: a whole number from 1 to 32767."});
  EXPECT_EQ(record.calls("Create_Cosine"), QStringList{});
  // Along the longer side the frequency is not scaled: the square is made,
  // and cutting no columns from it fails with the crop's code.
  pick(u.ComboCosineWave[3], "Vertical");
  const size_t live = liveImages();
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(record.calls("Create_Cosine"), QStringList{"256, 32, 2"});
  EXPECT_EQ(shown(), QStringList{QString::fromStdString(ImagingOp().Get_Error_String(1018)) + "\nImage width: a whole number from 1 to 32767."});
  EXPECT_EQ(liveImages(), live);
}

// ---------------------------------------------------------------- bands

TEST_F(UtilitiesCreate, ExtractAndAssembleTheAstronautsBands) {
  const int slot = queuePhoto("astronaut.ppm");
  ASSERT_EQ(slot, 0);
  const int32_t astronaut = imageOf(slot);
  forms::frmUtilities& u = dialog(Op::ExtractBand);
  const char* names[] = {"astronaut.ppm_bandR1", "astronaut.ppm_bandG2", "astronaut.ppm_bandB3"};
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("astronaut.ppm"));
    clickOption(u.OptionExtractBand[static_cast<size_t>(b)]);
    const auto made = apply(u);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].caption, names[b]);
    auto out = stored(made[0].handle);
    ASSERT_EQ(out->nbands(), 1);
    EXPECT_EQ(cv::norm(out->bands[0], stored(astronaut)->bands[static_cast<size_t>(b)], cv::NORM_INF), 0.0);
  }

  chooseOperation(Op::AssembleBands);
  activate(u);
  for (int b = 0; b < 3; ++b) pick(u.ComboBand[static_cast<size_t>(b)], names[b]);
  const auto color = apply(u);
  ASSERT_EQ(color.size(), 1u);
  EXPECT_EQ(color[0].caption, "Color4");

  // Compared with the photograph by RMS error: no error in any band.
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("Color4"));
  chooseOperation(Op::CompareTwoImages);
  activate(u);
  pick(u.ComboCompareSecondImage, "astronaut.ppm");
  clickOption(u.OptionCompareImages[3]);
  EXPECT_TRUE(apply(u).empty());
  const QStringList report = shown();
  ASSERT_EQ(report.size(), 1);
  for (const char* line : {"Band1: 0.000", "Band2: 0.000", "Band3: 0.000"}) EXPECT_TRUE(report[0].contains(line)) << line;

  // Extract band needs three bands.
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("astronaut.ppm_bandG2"));
  chooseOperation(Op::ExtractBand);
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"This operation requires the number of band to be 3"});
}

TEST_F(UtilitiesCreate, AssembleBandsChecksItsPickersInOrder) {
  forms::frmUtilities& u = dialog(Op::AssembleBands);
  // Its menu item brought the dialog to the front, and so activated it,
  // with no window to click into and back from.
  ASSERT_EQ(main->Workspace->activeSubWindow(), &u);
  // Nothing queued: band 1 is not found.
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"Could not find the image in band 1"});

  // An image queued since the pickers were filled: the empty picker has no
  // first entry to choose.
  queue(storeGray(4, 5, [](int r, int c) { return r * 5 + c; }), "a.pgm");
  EXPECT_TRUE(apply(u).empty());
  const QStringList failed = shown();
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(failed[0].startsWith("Exception captured with error message: "));

  // Unchosen pickers get their first entry, and show it.
  queue(storeGray(4, 5, [](int, int) { return 7; }), "b.pgm");
  queue(storeGray(4, 6, [](int, int) { return 9; }), "wide.pgm");
  activate(u);
  pick(u.ComboBand[1], "b.pgm");
  auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].caption, named(made[0], "Color"));
  for (size_t j : {0u, 2u}) {
    EXPECT_EQ(common::listIndex(u.ComboBand[j]), 0);
    EXPECT_EQ(u.ComboBand[j]->currentText(), "a.pgm");
  }
  auto out = stored(made[0].handle);
  ASSERT_EQ(out->nbands(), 3);
  EXPECT_EQ(out->bands[0].at<uint8_t>(3, 4), 19);
  EXPECT_EQ(out->bands[1].at<uint8_t>(3, 4), 7);

  // Images of different sizes: nothing queued, the copies gone.
  pick(u.ComboBand[2], "wide.pgm");
  const size_t live = liveImages();
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"The size of images are not the same."});
  EXPECT_EQ(liveImages(), live);

  // A chosen image whose viewer has closed is not found.
  activate(u);
  pick(u.ComboBand[0], "a.pgm");
  pick(u.ComboBand[1], "b.pgm");
  pick(u.ComboBand[2], "a.pgm");
  viewerAt(1)->close();
  processEvents();
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"Could not find the image in band 2"});
}

// ---------------------------------------------------------------- noise

TEST_F(UtilitiesCreate, NoiseParametersPerKind) {
  queue(storeGray(20, 30, [](int, int) { return 128; }), "gray.pgm");
  forms::frmUtilities& u = dialog(Op::AddNoise);
  // Each box typed while a kind that shows it is chosen.
  clickOption(u.OptionNoise[2]);
  typeInto(u.ComboNoise[0], "200");    // Variance
  typeInto(u.ComboNoise[1], "-10");    // Mean
  clickOption(u.OptionNoise[4]);
  typeInto(u.ComboNoise[2], "1.5");    // Alpha: 2
  clickOption(u.OptionNoise[5]);
  typeInto(u.ComboNoise[3], "0.02");   // pepper
  typeInto(u.ComboNoise[4], "0.05");   // salt
  struct Case {
    int kind;
    const char* op;
    const char* args;
    const char* suffix;
  };
  const Case cases[] = {
      {0, "Neg_Exp_Noise", "200", "Neg_Exp_Noise"},
      {1, "Rayleigh_Noise", "200", "Rayleigh_Noise"},
      {2, "Gaussian_Noise", "200, -10", "Gaussian_Noise"},
      {3, "Uniform_Noise", "200, -10", "Uniform_Noise"},
      {4, "Gamma_Noise", "200, 2", "Gamma_Noise"},
      {5, "Speckle_Noise", "0.05, 0.02", "Salt_Pepper_Noise"},  // salt, then pepper
  };
  ConsoleRecorder record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    clickOption(u.OptionNoise[static_cast<size_t>(c.kind)]);
    record.clear();
    const size_t live = liveImages();
    const auto made = apply(u);
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(record.after(c.op), QStringList{c.args});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].caption, named(made[0], (std::string("gray.pgm_") + c.suffix).c_str()));
    EXPECT_EQ(liveImages(), live + 2);  // the source copy is gone
  }

  // Variance is read whatever the kind: a bad one, typed while a kind that
  // shows it is chosen, fails salt and pepper too.
  clickOption(u.OptionNoise[0]);
  typeInto(u.ComboNoise[0], "loud");
  clickOption(u.OptionNoise[5]);
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"Exception captured with error message: Type mismatch\nVariance: a number of 0 or more."});
  clickOption(u.OptionNoise[0]);
  typeInto(u.ComboNoise[0], "200");
  clickOption(u.OptionNoise[5]);

  // On a new black image: its own size, named by the suffix alone, no input
  // check (it runs with no image current too).
  clickOption(u.OptionNoise[6]);
  typeInto(u.ComboNoise[5], "24");
  typeInto(u.ComboNoise[6], "36");
  deleteAllImages();
  shown();
  const auto made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].caption, named(made[0], "Salt_Pepper_Noise"));
  EXPECT_EQ(stored(made[0].handle)->rows(), 24);
  EXPECT_EQ(stored(made[0].handle)->cols(), 36);

  // On the current image with none current: the input check.
  clickOption(u.OptionUseCurrentImage);
  deleteAllImages();
  shown();
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"This operation must have an input image"});
}

TEST_F(UtilitiesCreate, SaltAndPepperOnTheCoins) {
  const int slot = queuePhoto("coins.pgm");
  const cv::Mat coins = stored(imageOf(slot))->bands[0];
  ASSERT_EQ(cv::countNonZero(coins == 0), 0);
  ASSERT_EQ(cv::countNonZero(coins == 255), 0);
  forms::frmUtilities& u = dialog(Op::AddNoise);
  clickOption(u.OptionNoise[5]);
  typeInto(u.ComboNoise[3], "0.03");
  typeInto(u.ComboNoise[4], "0.03");
  const auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  const cv::Mat noisy = stored(made[0].handle)->bands[0];
  const double n = static_cast<double>(noisy.total());
  EXPECT_NEAR(cv::countNonZero(noisy == 255) / n, 0.03, 0.005);
  EXPECT_NEAR(cv::countNonZero(noisy == 0) / n, 0.03, 0.005);
}

}  // namespace
