// The Utilities dialog's Enhance rows (and Gray To Color): what each passes to
// the server (its console lines), their checks and messages, and their
// results on fixtures and on the photographs.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/NumberText.h"

#include "tests/dialogs/CurvePictures.h"
#include "tests/dialogs/UtilitiesRowsHarness.h"

using namespace qelt::test;

namespace {

using Enhance = UtilitiesRows;

const QString kColours = "Please use different colors for different bands";

// ---------------------------------------------------------------- edge enhancement

TEST_F(Enhance, EdgeCutoffFollowsTheLongestSide) {
  forms::frmUtilities& u = dialog(Op::EdgeEnhancement);
  clickOption(u.OptionEdgeEnhancement[2]);  // FFT sharpening
  struct Row {
    int side;
    int cutoff;
  };
  // The power of two about side - 1, halves of the exponent to even: 65 and
  // 257 stay at 64 and 256, 129 goes up to 256.
  const Row rows[] = {{2, 1},    {3, 1},    {16, 1},   {17, 1},   {18, 2},   {33, 4},
                      {64, 4},   {65, 4},   {100, 8},  {128, 8},  {129, 16}, {256, 16},
                      {257, 16}, {300, 32}, {512, 32}, {513, 64}, {1024, 64}};
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.side);
    // Alternately tall and wide: the longer side counts.
    const bool tall = n % 2 == 0;
    const QString name = QString("s%1.pgm").arg(n++);
    queue(storeGray(tall ? r.side : 2, tall ? 2 : r.side, [](int y, int x) { return (y * 5 + x * 3) % 200; }), name);
    apply(u);
    EXPECT_EQ(args("Xform_Sharpening"), QStringList{QString("0, %1, 1, 1, 1, 1").arg(r.cutoff)});
  }
  // A side whose power of two passes the 16-bit range fails for every method.
  queue(storeGray(1, 16386, [](int, int x) { return x % 256; }), "long.pgm");
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    clickOption(u.OptionEdgeEnhancement[static_cast<size_t>(m)]);
    const size_t live = liveImages();
    EXPECT_EQ(apply(u), 0);
    EXPECT_EQ(shown, QStringList{"Exception captured with error message: Overflow"});
    EXPECT_EQ(sequence({"HighFreq_Emphasize", "Unsharp_Masking", "Xform_Sharpening"}), QStringList{});
    EXPECT_EQ(liveImages(), live);
  }
}

TEST_F(Enhance, EdgeMethodsOnTheCameraAndTheirArguments) {
  queuePhoto("camera.pgm");
  forms::frmUtilities& u = dialog(Op::EdgeEnhancement);
  struct Row {
    int method;
    std::function<void()> prepare;
    const char* function;
    const char* args;
    const char* suffix;
  };
  const Row rows[] = {
      {0, [&] { EXPECT_TRUE(chooseListEntryByKeys(u.ComboEdgeEnhancement, 2)); }, "HighFreq_Emphasize", "2, 32, 1, 0.5, 1", "Hfe"},
      // A typed transform has no list position: the first transform.
      {0, [&] { typeInto(u.ComboEdgeEnhancement, "fourier"); }, "HighFreq_Emphasize", "0, 32, 1, 0.5, 1", "Hfe"},
      {1, [] {}, "Unsharp_Masking", "0, 255, 0.01, 0.01", "Unsharp"},
      {2, [] {}, "Xform_Sharpening", "0, 32, 1, 1, 1, 1", "Fftsharp"},
      {3, [] {}, "Xform_Sharpening", "1, 32, 1, 1, 1, 1", "Dctsharp"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.suffix);
    makeCurrent("camera.pgm");
    clickOption(u.OptionEdgeEnhancement[static_cast<size_t>(r.method)]);
    r.prepare();
    const int32_t out = apply(u);
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    EXPECT_EQ(args(r.function), QStringList{r.args});
    EXPECT_TRUE(namedAs(caption, QString("camera.pgm_") + r.suffix));
    EXPECT_EQ(stored(out)->rows(), 512);
  }
}

TEST_F(Enhance, UnsharpUpperLimitIsTheFirstBandsMaximumHalvesToEven) {
  forms::frmUtilities& u = dialog(Op::EdgeEnhancement);
  clickOption(u.OptionEdgeEnhancement[1]);
  struct Row {
    double maximum;
    const char* upper;
  };
  const Row rows[] = {{254.5, "254"}, {253.5, "254"}, {100.4, "100"}};
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.maximum);
    // Two bands: the second band's larger maximum does not count.
    const int32_t h = storeTyped(6, 5, 2, qelt::FLOAT, [&](int b, int y, int x) {
      return b == 1 ? 900.0 : (y == 3 && x == 2 ? r.maximum : 10.0 + y + x);
    });
    queue(h, QString("u%1.elt").arg(n++));
    apply(u);
    EXPECT_EQ(args("Unsharp_Masking"), QStringList{QString("0, %1, 0.01, 0.01").arg(r.upper)});
  }
}

// ---------------------------------------------------------------- histograms

TEST_F(Enhance, EqualisationBandPerOptionAndBandCount) {
  const int32_t rgb = storeByteImage(6, 7, 3, [](int b, int y, int x) { return 20 + b * 30 + y * 9 + x * 4; });
  const int32_t grey = storeGray(6, 7, [](int y, int x) { return 30 + y * 7 + x; });
  const int32_t four = storeByteImage(6, 7, 4, [](int b, int y, int x) { return 5 + b + y * 3 + x * 2; });
  queue(rgb, "c.ppm");
  queue(grey, "g.pgm");
  queue(four, "f.elt");
  forms::frmUtilities& u = dialog(Op::HistogramEqualization);
  struct Row {
    const char* image;
    int option;
    const char* band;
  };
  const Row rows[] = {{"c.ppm", 1, "1"}, {"c.ppm", 2, "2"}, {"c.ppm", 3, "3"},
                      {"g.pgm", 3, "1"},  // a "Blue" left over from a colour image
                      {"f.elt", 2, "1"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.image) + " " + std::to_string(r.option));
    makeCurrent(r.image);
    // A band left over from the image before stays chosen.
    if (!u.OptionHistogramEqualization[static_cast<size_t>(r.option)]->isChecked())
      clickOption(u.OptionHistogramEqualization[static_cast<size_t>(r.option)]);
    const int32_t out = apply(u);
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    EXPECT_EQ(args("Histogram_Equalization"), QStringList{r.band});
    EXPECT_TRUE(sequence({"ColorXform", "Remap_Image"}).isEmpty());
    EXPECT_TRUE(namedAs(caption, QString(r.image) + "_Heq"));
  }
  // "Value": the brightness of the colours, band 0 as the Enhancement
  // dialog's; only the result and its display copy stay.
  makeCurrent("c.ppm");
  clickOption(u.OptionHistogramEqualization[0]);
  const size_t live = liveImages();
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(sequence({"ColorXform", "Remap_Image", "Histogram_Equalization"}),
            (QStringList{"Histogram_Equalization"}));
  EXPECT_EQ(args("Histogram_Equalization"), QStringList{"0"});
  EXPECT_EQ(liveImages(), live + 2);
  // A failed equalisation leaves the code as the band count left it.
  qelt::Image im;
  ASSERT_TRUE(qelt::Image::make(im, 1, 4, 4, qelt::FLOAT, qelt::COMPLEX));
  const int32_t complex = storeImage(std::move(im));
  queue(complex, "fft.elt");
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{"Operation returned NULL\nComplex data."});
}

// Hue in degrees and saturation of HSV, from 0..255 samples.
struct HueSaturation {
  double hue = 0, saturation = 0, chroma = 0;
};
HueSaturation hsv(double r, double g, double b) {
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), c = hi - lo;
  HueSaturation out{0, hi > 0 ? c / hi : 0, c};
  if (c == 0) return out;
  double h = hi == r ? (g - b) / c : hi == g ? 2 + (b - r) / c : 4 + (r - g) / c;
  out.hue = std::fmod(60 * h + 360, 360);
  return out;
}

TEST_F(Enhance, ValueEqualisationChangesTheBrightnessOnly) {
  // Sixteen colours on 2 x 8 pixels, each of its own brightness V (the
  // largest sample), 30 + 14 i, at hues 67 i degrees and saturation 3/4.
  // Equalised, the i-th brightest of the sixteen goes to 255 i / 15 = 17 i.
  // Each pixel is scaled by its new over its old brightness: the largest
  // sample lands exactly, the other two within half a level of the scaled
  // value. With c the scaled chroma, the hue (60 (g - b) / c in the red
  // sector, likewise in the others) then moves by at most 60 (1 + 1/2) /
  // (c - 1/2) degrees, and the saturation c / V by at most 1/2 / V.
  std::array<std::array<double, 3>, 16> rgb{};
  for (int i = 0; i < 16; ++i) {
    const double v = 30 + 14 * i, c = 0.75 * v, h = std::fmod(67.0 * i, 360) / 60;
    const double x = c * (1 - std::abs(std::fmod(h, 2) - 1)), m = v - c;
    const int sector = static_cast<int>(h);
    const std::array<double, 3> s = sector == 0   ? std::array<double, 3>{c, x, 0}
                                    : sector == 1 ? std::array<double, 3>{x, c, 0}
                                    : sector == 2 ? std::array<double, 3>{0, c, x}
                                    : sector == 3 ? std::array<double, 3>{0, x, c}
                                    : sector == 4 ? std::array<double, 3>{x, 0, c}
                                                  : std::array<double, 3>{c, 0, x};
    for (int b = 0; b < 3; ++b) rgb[static_cast<size_t>(i)][static_cast<size_t>(b)] = std::round(s[static_cast<size_t>(b)] + m);
  }
  const int32_t colours = storeByteImage(2, 8, 3, [&](int b, int y, int x) {
    return static_cast<int>(rgb[static_cast<size_t>(8 * y + x)][static_cast<size_t>(b)]);
  });
  queue(colours, "colours.ppm");
  forms::frmUtilities& u = dialog(Op::HistogramEqualization);
  activate(u);
  clickOption(u.OptionHistogramEqualization[1]);
  clickOption(u.OptionHistogramEqualization[0]);
  ASSERT_TRUE(u.OptionHistogramEqualization[0]->isChecked());
  const int32_t out = apply(u);
  ASSERT_NE(out, 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "colours.ppm_Heq"));
  const cv::Mat r = bandOf(out, 0), g = bandOf(out, 1), b = bandOf(out, 2);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const int y = i / 8, x = i % 8;
    const double nr = r.at<double>(y, x), ng = g.at<double>(y, x), nb = b.at<double>(y, x);
    EXPECT_EQ(std::max({nr, ng, nb}), 17.0 * i);
    const auto& o = rgb[static_cast<size_t>(i)];
    const HueSaturation before = hsv(o[0], o[1], o[2]), after = hsv(nr, ng, nb);
    if (i == 0) continue;  // brought to black
    const double scaled = before.chroma * 17.0 * i / std::max({o[0], o[1], o[2]});
    const double turn = std::abs(after.hue - before.hue);
    EXPECT_LE(std::min(turn, 360 - turn), 90 / (scaled - 0.5));
    EXPECT_LE(std::abs(after.saturation - before.saturation), 0.5 / (17.0 * i));
  }
}

TEST_F(Enhance, StretchAndSharpeningPassTheirBoxes) {
  queue(storeGray(9, 8, [](int y, int x) { return 40 + y * 10 + x * 3; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::HistogramStretch);
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Histogram_Stretch"), QStringList{"0, 255, 0.03, 0.03"});
  EXPECT_TRUE(namedAs(caption, "g.pgm_HistStretch"));
  typeInto(u.ComboHistogramStretch[0], "10");
  typeInto(u.ComboHistogramStretch[1], "200");
  typeInto(u.ComboHistogramStretch[2], "0.05");
  typeInto(u.ComboHistogramStretch[3], "0.0");
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Histogram_Stretch"), QStringList{"10, 200, 0.05, 0"});
  typeInto(u.ComboHistogramStretch[1], "40000");
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{"Exception captured with error message: Overflow\n"
                               "And a higher limit: a whole number from -32768 to 32767."});

  chooseOperation(Op::Sharpening);
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Sharpening_AlgorithmI"), QStringList{"1, 1, 3, 0.01, 0.01, 1"});
  EXPECT_TRUE(namedAs(caption, "g.pgm_Sharpening"));
  tick(u.CheckRemapping, false);
  tick(u.CheckAddOriginal, false);
  clickOption(u.OptionMask[1]);
  typeInto(u.Combosharpening[0], "5");
  typeInto(u.Combosharpening[1], "0.005");
  typeInto(u.Combosharpening[2], "0.020");
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Sharpening_AlgorithmI"), QStringList{"0, 2, 5, 0.005, 0.02, 0"});
}

// ---------------------------------------------------------------- pseudocolour

TEST_F(Enhance, PseudocolourColourTestAndMappings) {
  queue(storeGray(8, 8, [](int y, int x) { return y * 30 + x; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::Pseudocolor);
  struct Row {
    int low, band, high;
    bool greyMapping;
    bool refused;
  };
  const Row rows[] = {{0, 0, 2, false, true}, {0, 1, 0, false, true}, {0, 1, 1, false, true},
                      {0, 0, 2, true, true},  {2, 0, 1, false, false}, {1, 2, 0, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(QString("%1%2%3 %4").arg(r.low).arg(r.band).arg(r.high).arg(r.greyMapping).toStdString());
    // The colour lists show while the frequency mapping is chosen.
    clickOption(u.OptionPseudocolor[0]);
    EXPECT_TRUE(chooseListEntryByKeys(u.ComboPseudocolor[2], r.low));
    EXPECT_TRUE(chooseListEntryByKeys(u.ComboPseudocolor[3], r.band));
    EXPECT_TRUE(chooseListEntryByKeys(u.ComboPseudocolor[4], r.high));
    if (r.greyMapping) clickOption(u.OptionPseudocolor[1]);
    const size_t live = liveImages();
    const int32_t out = apply(u);
    if (r.refused) {
      EXPECT_EQ(out, 0);
      EXPECT_EQ(shown, QStringList{kColours});
      EXPECT_EQ(liveImages(), live);
      EXPECT_TRUE(lines.isEmpty()) << lines.join("|").toStdString();
      continue;
    }
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    if (r.greyMapping) EXPECT_EQ(args("Graylevel_Remap"), QStringList{"0, 1, 2"});
    else EXPECT_EQ(args("Pseudo_Freq"), QStringList{QString("10, 100, %1, %2, %3").arg(r.low).arg(r.band).arg(r.high)});
    EXPECT_TRUE(namedAs(caption, "g.pgm_Pseudo"));
  }
  // The picture lists pass their item less one; none chosen fails.
  EXPECT_TRUE(chooseListEntryByKeys(u.ImageCombo[0], 4));
  EXPECT_TRUE(chooseListEntryByKeys(u.ImageCombo[2], 0));
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Graylevel_Remap"), QStringList{"4, 1, 0"});
  u.ImageCombo[1]->setCurrentIndex(-1);
  EXPECT_EQ(apply(u), 0);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Exception captured with error message: "));
  // One band only.
  queue(storeByteImage(4, 4, 3, [](int b, int, int) { return b; }), "c.ppm");
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{"This operation requires the number of band to be 1"});
}

// Every picture of the three lists of Gray To Color maps the grey levels as
// it draws: a grey ramp coloured with the pictures chosen by the mouse gives
// bands that follow the curves seen.
TEST_F(Enhance, EachGrayToColorPictureMapsTheLevelsAsItDraws) {
  queue(storeGray(1, 256, [](int, int c) { return c; }), "ramp.pgm");
  forms::frmUtilities& u = dialog(Op::GrayToColor);
  clickOption(u.OptionPseudocolor[1]);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    for (int band = 0; band < 3; ++band)
      ASSERT_TRUE(chooseListEntry(u.ImageCombo[static_cast<size_t>(band)], (k + band) % 5)) << band;
    const int32_t out = apply(u);
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    for (int band = 0; band < 3; ++band)
      EXPECT_LT(distanceFromCurve(bandOf(out, band), curveDrawn(u.ImageCombo[static_cast<size_t>(band)], (k + band) % 5)),
                0.06)
          << "band " << band << ", picture " << (k + band) % 5;
  }
}

// A refusal of the server comes with its reason under the dialog's line.
TEST_F(Enhance, APseudocolourTheServerRefusesSaysWhy) {
  queue(storeGray(8, 8, [](int y, int x) { return y * 30 + x; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::Pseudocolor);
  clickOption(u.OptionPseudocolor[0]);
  ASSERT_TRUE(focusOn(u.ComboPseudocolor[0]));
  typeKeys("100");
  ASSERT_TRUE(focusOn(u.ComboPseudocolor[1]));
  typeKeys("10");
  const size_t live = liveImages();
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{"Operation returned NULL\nHigh cutoff frequency: a whole number of 100 or more."});
  EXPECT_EQ(liveImages(), live);
}

// ---------------------------------------------------------------- photographs

TEST_F(Enhance, OnPhotographsEqualisation) {
  // Three equal bands equalised on their lightness: three equal bands, each
  // within one level of the photograph equalised on its own.
  const int32_t camera = readPhotograph("camera.pgm");
  const int32_t bands[3] = {camera, camera, camera};
  const int32_t grey3 = ImagingOp().Assemble_Bands(std::span<const int32_t>(bands, 3));
  queue(grey3, "grey3.ppm");
  forms::frmUtilities& u = dialog(Op::HistogramEqualization);
  activate(u);
  clickOption(u.OptionHistogramEqualization[0]);
  ASSERT_TRUE(u.OptionHistogramEqualization[0]->isChecked());
  const int32_t out = apply(u);
  ASSERT_NE(out, 0) << shown.join("|").toStdString();
  const int32_t alone = MainImagingServer().Histogram_Equalization(camera, 1);
  ASSERT_NE(alone, 0);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(cv::norm(bandOf(out, b), bandOf(out, 0), cv::NORM_INF), 0.0) << b;
    EXPECT_LE(cv::norm(bandOf(out, b), bandOf(alone, 0), cv::NORM_INF), 1.0) << b;
  }

  // The astronaut on "Red": band 1 changes, bands 2 and 3 stay.
  const int32_t astronaut = imageOf(queuePhoto("astronaut.ppm"));
  activate(u);
  clickOption(u.OptionHistogramEqualization[1]);
  ASSERT_TRUE(u.OptionHistogramEqualization[1]->isChecked());
  const int32_t red = apply(u);
  ASSERT_NE(red, 0) << shown.join("|").toStdString();
  EXPECT_GT(cv::norm(bandOf(red, 0), bandOf(astronaut, 0), cv::NORM_INF), 0.0);
  const qelt::Variant rms = ImagingOp().Rms_Error(red, astronaut);
  EXPECT_EQ(common::qFormatFixed(rms.at(1), 3), "0.000");
  EXPECT_EQ(common::qFormatFixed(rms.at(2), 3), "0.000");

  // Coins stretched with the panel's values span 0 to 255.
  queuePhoto("coins.pgm");
  chooseOperation(Op::HistogramStretch);
  const int32_t stretched = apply(u);
  ASSERT_NE(stretched, 0) << shown.join("|").toStdString();
  double range[4] = {};
  MainImagingServer().GetDataRange_Image(stretched, range);
  EXPECT_EQ(common::qFormatFixed(range[0], 3), "0.000");
  EXPECT_EQ(common::qFormatFixed(range[1], 3), "255.000");
}

TEST_F(Enhance, OnPhotographsPseudocolourAndBrightening) {
  const int32_t camera = imageOf(queuePhoto("camera.pgm"));
  forms::frmUtilities& u = dialog(Op::GrayToColor);
  const int32_t grayToColor = apply(u);
  ASSERT_NE(grayToColor, 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "camera.pgm_Pseudo"));
  chooseOperation(Op::Pseudocolor);
  const int32_t pseudo = apply(u);
  ASSERT_NE(pseudo, 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "camera.pgm_Pseudo"));
  ASSERT_EQ(stored(pseudo)->nbands(), 3);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(bandOf(pseudo, b), bandOf(grayToColor, b), cv::NORM_INF), 0.0);

  chooseOperation(Op::BrightenDarken);
  typeInto(u.ComboBrightenFactor, "1.5");
  const int32_t bright = apply(u);
  ASSERT_NE(bright, 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Gray_Multiply"), QStringList{"1.5"});
  EXPECT_TRUE(namedAs(caption, "camera.pgm_x1.5_"));
  cv::Mat want = cv::min(bandOf(camera, 0) * 1.5, 255.0);
  EXPECT_LE(cv::norm(bandOf(bright, 0), want, cv::NORM_INF), 1.0);
  // The suffix copies the text as typed.
  typeInto(u.ComboBrightenFactor, "1.50");
  ASSERT_NE(apply(u), 0);
  EXPECT_TRUE(namedAs(caption, "camera.pgm_x1.50_"));
}

}  // namespace
