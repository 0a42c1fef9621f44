// The Utilities dialog's Convert rows: what each passes to the server (its
// console lines), their messages, and their results on fixtures and on the
// photographs.
#include <cmath>

#include "tests/dialogs/UtilitiesRowsHarness.h"

using namespace qelt::test;

namespace {

using Convert = UtilitiesRows;

const QString kTypeMismatch = "Exception captured with error message: Type mismatch";
const QString kThreeBands = "This operation requires the number of band to be 3";

// ---------------------------------------------------------------- argument tables

TEST_F(Convert, ThresholdLevelsAndSuffixes) {
  // The fixture's pixels are 20 * r + 30 * c, so on 3 x 4 they run from 0 at (0, 0) to 130 at (2,
  // 3); both accepted levels, 128 and 80, fall inside that span.
  queue(storeGray(3, 4, [](int r, int c) { return 20 * r + 30 * c; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::BinaryThreshold);
  struct Row {
    const char* text;
    bool inByte;
    QString args;  // empty: refused
    QString suffix;
  };
  // An accepted row expects Threshold_Segment to get the level, then 1 when OptionInByte is
  // clicked or 0 for OptionInByte1. It also expects the caption to begin with the level after
  // "_Thresh".
  const Row rows[] = {{"128", true, "128, 1", "g.pgm_Thresh128_"},
                      {"80", false, "80, 0", "g.pgm_Thresh80_"},
                      // The level is a whole number: a fraction is refused, not rounded.
                      {"127.5", true, "", ""},
                      {"128.5", true, "", ""},
                      {"level", true, "", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    typeInto(u.ComboThreshold, r.text);
    clickOption(r.inByte ? u.OptionInByte : u.OptionInByte1);
    // The live count is taken just before apply, so a refusal can be shown to leave no new image
    // behind.
    const size_t live = liveImages();
    const int32_t out = apply(u);
    // A refused row must give no handle (0), the type-mismatch line followed by the field's range,
    // and an unchanged live count.
    if (r.args.isEmpty()) {
      EXPECT_EQ(out, 0);
      EXPECT_EQ(shown, QStringList{kTypeMismatch + "\nBinary threshold level: a whole number."});
      EXPECT_EQ(liveImages(), live);
      continue;
    }
    // On failure, the shown messages are joined with "|" so the test output tells why no image
    // came back.
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    EXPECT_EQ(args("Threshold_Segment"), QStringList{r.args});
    EXPECT_TRUE(namedAs(caption, r.suffix));
  }
}

TEST_F(Convert, HalftoneMethodPerOptionAndThresholdReadForEveryMethod) {
  queue(storeGray(6, 5, [](int r, int c) { return 10 + 8 * r + 5 * c; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::Halftone);
  // The threshold is typed only while option 1 shows its list. The loop then checks that this one
  // value reaches the server for all six methods.
  clickOption(u.OptionHalftone[1]);  // Threshold shows its list
  typeInto(u.ComboHalftoneThreshold, "0.25");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    clickOption(u.OptionHalftone[static_cast<size_t>(i)]);
    // isVisibleTo judges visibility relative to pctHalftone, so the list counts as shown only at
    // index 1.
    EXPECT_EQ(u.ComboHalftoneThreshold->isVisibleTo(u.pctHalftone), i == 1);
    ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
    // sequence keeps the listed names in console order. Expecting all three means there is one
    // remap to 0..255 before the halftone and one after it.
    EXPECT_EQ(sequence({"Remap_Image", "QELThalftone", "REMAPP"}),
              (QStringList{"Remap_Image", "QELThalftone", "REMAPP"}));
    EXPECT_EQ(args("Remap_Image"), QStringList{"0, 0, 255"});
    // The method number sent is the option index plus one. For example, i = 0 gives "1, 255, 0.25,
    // 1, 1".
    EXPECT_EQ(args("QELThalftone"), QStringList{QString("%1, 255, 0.25, 1, 1").arg(i + 1)});
    EXPECT_EQ(args("REMAPP"), QStringList{"0, 0, 255"});
    EXPECT_TRUE(namedAs(caption, "g.pgm_Halftone"));
  }
  // A bad threshold text fails also while its list is hidden.
  clickOption(u.OptionHalftone[1]);
  // "half" is typed while the list is visible, and then option 0 hides it. Apply still reads the
  // text and refuses it with the threshold's range.
  typeInto(u.ComboHalftoneThreshold, "half");
  clickOption(u.OptionHalftone[0]);
  const size_t live = liveImages();
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{kTypeMismatch + "\nThreshold: a number from 0 to 1."});
  EXPECT_EQ(liveImages(), live);
}

TEST_F(Convert, HalftoneOfThreeBandsHalftonesEachBandAndAssemblesThem) {
  const int32_t rgb = storeByteImage(7, 9, 3, [](int b, int r, int c) { return (b * 70 + r * 13 + c * 29) % 256; });
  queue(rgb, "c.ppm");
  forms::frmUtilities& u = dialog(Op::Halftone);
  // Dither is index 2, so each call below carries method 3. Nothing is typed here, so 0.5 is the
  // threshold sent.
  clickOption(u.OptionHalftone[2]);  // Dither
  const size_t live = liveImages();
  const int32_t out = apply(u);
  ASSERT_NE(out, 0) << shown.join("|").toStdString();
  // Bands are extracted by number, counting from 1.
  EXPECT_EQ(args("Extract_Band"), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(sequence({"QELThalftone", "REMAPP", "Assemble_Bands"}),
            (QStringList{"QELThalftone", "REMAPP", "QELThalftone", "REMAPP", "QELThalftone", "REMAPP",
                         "Assemble_Bands"}));
  // QStringList(3, ...) expects three identical argument lines, one per band.
  EXPECT_EQ(args("QELThalftone"), QStringList(3, "3, 255, 0.5, 1, 1"));
  // Only the result and its display copy stay.
  EXPECT_EQ(liveImages(), live + 2);
  // Band k of the result is the halftone of band k, remapped on its own.
  auto& op = ImagingOp();
  ASSERT_EQ(stored(out)->nbands(), 3);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    // The expected band is rebuilt through ImagingOp by the same chain the console showed: extract
    // band b + 1, remap it to 0..255, halftone it with method 3 and 0.5, then remap it again.
    const int32_t band = op.Remap_Image(op.Extract_Band(rgb, b + 1), 0, 0, 255);
    const int32_t want = op.REMAPP(op.QELThalftone(band, 3, 255, 0.5f, 1, 1), 0, 0, 255);
    // An infinity norm of 0 means every pixel is equal.
    EXPECT_EQ(cv::norm(bandOf(out, b), bandOf(want, 0), cv::NORM_INF), 0.0);
  }
}

TEST_F(Convert, ColorSpaceArgumentsPerEntry) {
  // Both images have three bands. The FLOAT one spans 0.1 to 0.63 and the BYTE one 50 to 137, so
  // the table can show how the input type changes where Remap_Image falls.
  const int32_t flt = storeTyped(4, 5, 3, qelt::FLOAT, [](int b, int r, int c) { return 0.1 + 0.2 * b + 0.03 * r + 0.01 * c; });
  const int32_t byte = storeByteImage(4, 5, 3, [](int b, int r, int c) { return 50 + 30 * b + 5 * r + 3 * c; });
  queue(flt, "f.elt");
  queue(byte, "b.ppm");
  forms::frmUtilities& u = dialog(Op::ColorSpace);
  struct Row {
    const char* image;
    int position;
    bool normalize, forward, remap;
    const char* xform;  // ColorXform's arguments after the image
    QStringList calls;  // Remap_Image and ColorXform in order
    const char* suffix;
  };
  // These are the three orders the rows expect: no remap, a remap before ColorXform, or a remap
  // after it.
  const QStringList plain{"ColorXform"}, before{"Remap_Image", "ColorXform"}, after{"ColorXform", "Remap_Image"};
  // As the rows read, a ticked Normalize sends [255*3] and an unticked one sends [0*3]. Forward
  // sends 1 and inverse sends -1. A ticked Remap puts Remap_Image after ColorXform. FLOAT input to
  // HSL or HSV is remapped first even with Remap off; the BYTE image to HSV is not.
  const Row rows[] = {
      {"f.elt", 0, true, true, false, "9, [255*3], [0*3], 1", plain, "XYZ"},
      {"f.elt", 1, false, true, false, "8, [0*3], [1*3], 1", plain, "LAB"},
      {"f.elt", 2, true, false, false, "7, [255*3], [1*3], -1", plain, "LUV"},
      {"f.elt", 3, true, true, true, "6, [255*3], [0*3], 1", after, "CCT"},
      {"f.elt", 4, true, true, false, "3, [255*3], [0*3], 1", before, "HSL"},
      {"f.elt", 5, false, true, false, "4, [0*3], [0*3], 1", before, "HSV"},
      {"b.ppm", 5, true, true, false, "4, [255*3], [0*3], 1", plain, "HSV"},
      {"b.ppm", 4, true, true, true, "3, [255*3], [0*3], 1", after, "HSL"},
      {"b.ppm", 7, true, true, false, "5, [255*3], [0*3], 1", plain, "SCT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.image) + " " + r.suffix);
    makeCurrent(r.image);
    // The entry is chosen by its position through keystrokes. Check2 stays enabled for every entry
    // in this table.
    EXPECT_TRUE(chooseListEntryByKeys(u.ComboColorSpace, r.position));
    EXPECT_TRUE(u.Check2->isEnabled());
    tick(u.Check2, r.normalize);
    tick(u.CheckColorSpaceForward, r.forward);
    tick(u.Check3, r.remap);
    const int32_t out = apply(u);
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    EXPECT_EQ(args("ColorXform"), QStringList{r.xform});
    EXPECT_EQ(sequence({"Remap_Image", "ColorXform"}), r.calls);
    // Each Remap_Image call in these rows, whether before or after the transform, maps to 0..255.
    for (const QString& a : args("Remap_Image")) EXPECT_EQ(a, "0, 0, 255");
    EXPECT_TRUE(namedAs(caption, QString(r.image) + "_" + r.suffix));
  }
}

TEST_F(Convert, ColorSpacePctChoiceInverseFirstAndNoEntryChosen) {
  const int32_t rgb = storeByteImage(5, 6, 3, [](int b, int r, int c) { return 40 + 20 * b + 7 * r + 3 * c * (b + 1); });
  queue(rgb, "c.ppm");
  forms::frmUtilities& u = dialog(Op::ColorSpace);
  // An inverse of an image no forward transform made.
  EXPECT_TRUE(chooseListEntryByKeys(u.ComboColorSpace, 6));
  tick(u.CheckColorSpaceForward, false);
  EXPECT_EQ(apply(u), 0);
  // pct_color is still reached, with mode 2, before the refusal is shown.
  EXPECT_EQ(args("pct_color"), QStringList{"0, [0], 2"});
  EXPECT_EQ(shown, QStringList{"Perform forward PCT first.\nNo forward PCT recorded."});
  // A typed entry has no position: PCT is chosen, which disables its boxes;
  // "Normalize" and "Remap" do not count for it.
  tick(u.CheckColorSpaceForward, true);
  // Entry 0 is chosen and Remap is ticked first. The typed text then matches no entry, and its
  // index of -1 leaves Check3 enabled.
  EXPECT_TRUE(chooseListEntryByKeys(u.ComboColorSpace, 0));
  tick(u.Check3, true);
  typeInto(u.ComboColorSpace, "Spherical");
  ASSERT_EQ(common::listIndex(u.ComboColorSpace), -1);
  ASSERT_TRUE(u.Check3->isEnabled());
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  // Apply moves the list to position 6: the typed text runs as PCT, so its boxes become disabled
  // and forward sends mode 1.
  EXPECT_EQ(common::listIndex(u.ComboColorSpace), 6);
  EXPECT_FALSE(u.Check2->isEnabled());
  EXPECT_FALSE(u.Check3->isEnabled());
  EXPECT_EQ(args("pct_color"), QStringList{"0, [0], 1"});
  // Neither a remap nor ColorXform runs, even though Remap was ticked.
  EXPECT_TRUE(sequence({"Remap_Image", "ColorXform"}).isEmpty());
  EXPECT_TRUE(namedAs(caption, "c.ppm_PCT"));
  // One band is refused before anything is copied.
  queue(storeGray(3, 3, [](int, int) { return 9; }), "g.pgm");
  // The one-band image is now current, and the live count shows the refusal copies nothing.
  const size_t live = liveImages();
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{kThreeBands});
  EXPECT_EQ(liveImages(), live);
}

TEST_F(Convert, DataTypeTable) {
  const int32_t byte = storeGray(3, 4, [](int r, int c) { return 10 * r + c; });
  // The FLOAT values -2.5 + r * c span -2.5 to 3.5 on 3 x 4, so converting them down needs a remap
  // into the target's range.
  const int32_t flt = storeTyped(3, 4, 1, qelt::FLOAT, [](int, int r, int c) { return -2.5 + r * c; });
  const int32_t dbl = storeTyped(3, 4, 1, qelt::DOUBLE, [](int, int r, int c) { return r + c / 4.0; });
  queue(byte, "b.pgm");
  queue(flt, "f.elt");
  queue(dbl, "d.elt");
  forms::frmUtilities& u = dialog(Op::DataType);
  struct Row {
    const char* image;
    int target;
    QString remap;  // Remap_Image's arguments after the image; empty: none
    QString result;  // the name's start; empty: refused with `message`
    int32_t type;
    QString message;
  };
  // By their suffixes, targets 0 to 3 are BYTE, SHORT, INT and FLOAT. Going up from BYTE needs no
  // remap. Going down from FLOAT remaps to the target's full range, with the target position as
  // the first number, e.g. SHORT sends "1, -32768, 32767". Keeping the same type, or DOUBLE to
  // FLOAT, is refused.
  const Row rows[] = {
      {"b.pgm", 1, "", "b.pgm_SHORT", qelt::SHORT, ""},
      {"b.pgm", 2, "", "b.pgm_INT", qelt::INTEGER, ""},
      {"b.pgm", 3, "", "b.pgm_FLOAT", qelt::FLOAT, ""},
      {"f.elt", 0, "0, 0, 255", "f.elt_BYTE", qelt::BYTE, ""},
      {"f.elt", 1, "1, -32768, 32767", "f.elt_SHORT", qelt::SHORT, ""},
      {"f.elt", 2, "2, -2147483648, 2147483647", "f.elt_INT", qelt::INTEGER, ""},
      {"b.pgm", 0, "", "", 0, "The data type was unchanged."},
      {"f.elt", 3, "", "", 0, "The data type was unchanged."},
      {"d.elt", 3, "", "", 0, "Invalid Data Type Conversion"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.image) + " to " + std::to_string(r.target));
    makeCurrent(r.image);
    clickOption(u.OptionDataType[static_cast<size_t>(r.target)]);
    const size_t live = liveImages();
    const int32_t out = apply(u);
    if (r.result.isEmpty()) {
      EXPECT_EQ(out, 0);
      EXPECT_EQ(shown, QStringList{r.message});
      EXPECT_EQ(liveImages(), live);
      continue;
    }
    ASSERT_NE(out, 0) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(args("Remap_Image"), r.remap.isEmpty() ? QStringList{} : QStringList{r.remap});
    EXPECT_TRUE(namedAs(caption, r.result));
    EXPECT_EQ(stored(out)->dataType, r.type);
    EXPECT_EQ(liveImages(), live + 2);  // the result and its display copy
  }
  // Up is a cast: the values stay.
  makeCurrent("b.pgm");
  clickOption(u.OptionDataType[3]);
  const int32_t up = apply(u);
  ASSERT_NE(up, 0);
  // The FLOAT result is compared with the BYTE source, and every value must be kept exactly.
  EXPECT_EQ(cv::norm(bandOf(up, 0), bandOf(byte, 0), cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------- real results on fixtures

TEST_F(Convert, QuantisationHsvAndLabelsOnFixtures) {
  // Standard quantisation of a ramp to 16 levels, and IGS to 4.
  queue(storeGray(16, 16, [](int r, int c) { return 16 * r + c; }), "ramp.pgm");
  forms::frmUtilities& u = dialog(Op::GrayLevelQuantization);
  // Nothing is clicked or typed before this run, yet Gray_Quant_Segment gets 16. The 0..255 ramp
  // must come out with between 2 and 16 values.
  const int32_t q16 = apply(u);
  ASSERT_NE(q16, 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Gray_Quant_Segment"), QStringList{"16"});
  EXPECT_TRUE(namedAs(caption, "ramp.pgm_GLQ16_"));
  EXPECT_LE(distinctValues(q16), 16);
  EXPECT_GE(distinctValues(q16), 2);
  clickOption(u.OptionIGS);
  typeInto(u.ComboGrayLevelQuantization, "4");
  // The ramp is chosen again so the IGS run works on it.
  makeCurrent("ramp.pgm");
  const int32_t igs = apply(u);
  ASSERT_NE(igs, 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Igs_Segment"), QStringList{"4"});
  EXPECT_LE(distinctValues(igs), 4);

  // HSV of a BYTE image is the transform of that image, not of a stretched one.
  const int32_t rgb = storeByteImage(5, 7, 3, [](int b, int r, int c) { return 50 + (b * 37 + r * 11 + c * 13) % 101; });
  queue(rgb, "c.ppm");
  chooseOperation(Op::ColorSpace);
  // Position 5 is HSV, as the table above shows with code 4.
  EXPECT_TRUE(chooseListEntryByKeys(u.ComboColorSpace, 5));
  tick(u.Check2, true);
  tick(u.Check3, false);
  tick(u.CheckColorSpaceForward, true);
  const int32_t hsv = apply(u);
  ASSERT_NE(hsv, 0) << shown.join("|").toStdString();
  const double norm[3] = {255, 255, 255}, white[3] = {0, 0, 0};
  // The same transform is done directly on the unstretched image: code 4, 255 per band, a zero
  // white point and forward. The dialog's result must match it band by band.
  const int32_t want = ImagingOp().ColorXform(rgb, 4, norm, white, 1);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(bandOf(hsv, b), bandOf(want, b), cv::NORM_INF), 0.0) << b;

  // Three separate blobs are labelled 1 to 3 on a background of 0; a colour
  // image is labelled through its luminance.
  auto blobs = [](int r, int c) {
    // The blobs are rows 0-1 by columns 0-2, rows 5-7 by columns 0-1, and rows 2-5 by columns 5-7.
    // No two of them touch, so they get three labels.
    return (r < 2 && c < 3) || (r > 4 && c < 2) || (r >= 2 && r <= 5 && c >= 5 && c <= 7) ? 200 : 0;
  };
  queue(storeGray(8, 9, blobs), "blobs.pgm");
  chooseOperation(Op::LabelImage);
  const int32_t labels = apply(u);
  ASSERT_NE(labels, 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "blobs.pgm_Label"));
  // A grey image goes to Label with no luminance step.
  EXPECT_TRUE(args("Luminance_Image").isEmpty());
  EXPECT_EQ(distinctValues(labels), 4);
  double lo = 0, hi = 0;
  cv::minMaxLoc(bandOf(labels, 0), &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 3.0);
  // Every band holds the same blobs, so the colour run must go through Luminance_Image and give
  // the same labels as the grey one.
  queue(storeByteImage(8, 9, 3, [&](int, int r, int c) { return blobs(r, c); }), "blobs.ppm");
  const int32_t colourLabels = apply(u);
  ASSERT_NE(colourLabels, 0) << shown.join("|").toStdString();
  EXPECT_EQ(sequence({"Luminance_Image", "Label"}), (QStringList{"Luminance_Image", "Label"}));
  EXPECT_EQ(cv::norm(bandOf(colourLabels, 0), bandOf(labels, 0), cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------- photographs

TEST_F(Convert, OnPhotographsRoundTripsThresholdAndBandChecks) {
  const int32_t camera = imageOf(queuePhoto("camera.pgm"));
  forms::frmUtilities& u = dialog(Op::GrayCodeNaturalBinary);
  // To Gray code and back gives the photograph again.
  const int32_t gray = apply(u);
  ASSERT_NE(gray, 0) << shown.join("|").toStdString();
  // The default option sends 1 to convert to Gray code. Option1[1] below sends 0 to convert back.
  EXPECT_EQ(args("Gray_Binary"), QStringList{"1"});
  EXPECT_TRUE(namedAs(caption, "camera.pgm_GrayCode"));
  // Some pixel must differ, so the exact round trip below is not met trivially.
  EXPECT_GT(cv::norm(bandOf(gray, 0), bandOf(camera, 0), cv::NORM_INF), 0.0);
  // caption names the image just made, so the inverse runs on the Gray-code result.
  makeCurrent(caption);
  clickOption(u.Option1[1]);
  const int32_t back = apply(u);
  ASSERT_NE(back, 0) << shown.join("|").toStdString();
  EXPECT_EQ(args("Gray_Binary"), QStringList{"0"});
  EXPECT_EQ(cv::norm(bandOf(back, 0), bandOf(camera, 0), cv::NORM_INF), 0.0);

  // To FLOAT and back to BYTE gives it again (it spans 0..255); BYTE once more
  // is no change.
  makeCurrent("camera.pgm");
  chooseOperation(Op::DataType);
  clickOption(u.OptionDataType[3]);
  const int32_t flt = apply(u);
  ASSERT_NE(flt, 0) << shown.join("|").toStdString();
  EXPECT_EQ(stored(flt)->dataType, qelt::FLOAT);
  makeCurrent(caption);
  clickOption(u.OptionDataType[0]);
  const int32_t byte = apply(u);
  ASSERT_NE(byte, 0) << shown.join("|").toStdString();
  EXPECT_EQ(stored(byte)->dataType, qelt::BYTE);
  EXPECT_EQ(cv::norm(bandOf(byte, 0), bandOf(camera, 0), cv::NORM_INF), 0.0);
  makeCurrent(caption);
  // The result is already BYTE and BYTE is still chosen, so the data type would be unchanged.
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{"The data type was unchanged."});

  // Colour to grey needs three bands.
  makeCurrent("camera.pgm");
  // camera.pgm has one band, so the Color to Gray row refuses it.
  chooseOperation(Op::ColorToGray);
  EXPECT_EQ(apply(u), 0);
  EXPECT_EQ(shown, QStringList{kThreeBands});

  // Coins at 128: two values, named with the level and the slot.
  queuePhoto("coins.pgm");
  chooseOperation(Op::BinaryThreshold);
  // No level is typed here; the expected two values and the "_Thresh128_" caption rely on the list
  // still reading 128.
  const int32_t coins = apply(u);
  ASSERT_NE(coins, 0) << shown.join("|").toStdString();
  EXPECT_EQ(distinctValues(coins), 2);
  // The slot number is the index of the last queued image.
  EXPECT_EQ(caption, "coins.pgm_Thresh128_" + QString::number(main->queuedImages().back().index));
}

TEST_F(Convert, OnPhotographsPctForwardThenInverseAndColourToGrey) {
  const int32_t astronaut = imageOf(queuePhoto("astronaut.ppm"));
  forms::frmUtilities& u = dialog(Op::ColorSpace);
  EXPECT_TRUE(chooseListEntryByKeys(u.ComboColorSpace, 6));
  tick(u.CheckColorSpaceForward, true);
  const int32_t pct = apply(u);
  ASSERT_NE(pct, 0) << shown.join("|").toStdString();
  makeCurrent(caption);
  tick(u.CheckColorSpaceForward, false);
  const int32_t back = apply(u);
  ASSERT_NE(back, 0) << shown.join("|").toStdString();
  ASSERT_EQ(stored(back)->nbands(), 3);
  for (int b = 0; b < 3; ++b) {
    // This is the per-band RMS error: the L2 norm divided by the square root of the pixel count. A
    // value of at most 1.0 means the inverse PCT restores each band to within about one grey
    // level.
    const double rms = cv::norm(bandOf(back, b), bandOf(astronaut, b), cv::NORM_L2) /
                       std::sqrt(static_cast<double>(bandOf(astronaut, b).total()));
    EXPECT_LE(rms, 1.0) << b;
  }

  // Luminance and average, by their suffixes; the average is the bands' mean.
  makeCurrent("astronaut.ppm");
  chooseOperation(Op::ColorToGray);
  ASSERT_NE(apply(u), 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "astronaut.ppm_Lum"));
  // The default Color to Gray choice calls only Luminance_Image and never Lum_Average.
  EXPECT_EQ(sequence({"Luminance_Image", "Lum_Average"}), QStringList{"Luminance_Image"});
  makeCurrent("astronaut.ppm");
  // Option1[4] chooses the average, which must lie within 1 of the mean of the three bands.
  clickOption(u.Option1[4]);
  const int32_t avg = apply(u);
  ASSERT_NE(avg, 0) << shown.join("|").toStdString();
  EXPECT_TRUE(namedAs(caption, "astronaut.ppm_LumAvg"));
  const cv::Mat mean = (bandOf(astronaut, 0) + bandOf(astronaut, 1) + bandOf(astronaut, 2)) / 3.0;
  EXPECT_LE(cv::norm(bandOf(avg, 0), mean, cv::NORM_INF), 1.0);
}

}  // namespace
