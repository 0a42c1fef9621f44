// The Utilities dialog's Size and Stats operations (crop, double size,
// resize, spatial quantisation, statistics, data range) and the main
// window's border image and border mask.
#include <cmath>
#include <optional>

#include <opencv2/core.hpp>

#include <QMouseEvent>

#include "mainwindow/frmMain.h"
#include "platform/ColorDialog.h"
#include "platform/Fakes.h"
#include "tests/dialogs/UtilitiesHarness.h"

using namespace qelt::test;

namespace {

class UtilitiesSize : public UtilitiesTest {};

int32_t flat256() { return storeGray(256, 256, [](int r, int c) { return (r + 3 * c) % 256; }); }

// A one-band image of any type whose pixel (r, c) is f(r, c).
int32_t storeTyped(int rows, int cols, int32_t type, const std::function<double(int, int)>& f) {
  qelt::Image im;
  if (!qelt::Image::make(im, 1, rows, cols, type)) return 0;
  cv::Mat v(rows, cols, CV_64F);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) v.at<double>(r, c) = f(r, c);
  v.convertTo(im.bands[0], im.bands[0].type());
  return storeImage(std::move(im));
}

int pixel(int32_t image, int band, int r, int c) {
  cv::Mat m;
  stored(image)->bands[static_cast<size_t>(band)].convertTo(m, CV_64F);
  return static_cast<int>(std::lround(m.at<double>(r, c)));
}

// ---------------------------------------------------------------- crop

TEST_F(UtilitiesSize, CropChecksTheFieldsAgainstTheImage) {
  queue(flat256(), "flat.pgm");
  forms::frmUtilities& u = dialog(Op::Crop);
  struct Case {
    const char *row, *column, *height, *width;
    const char* call;  // the Crop arguments after the image; nullptr: refused
  };
  const Case cases[] = {
      {"0", "0", "100", "100", "0, 0, 100, 100"},
      {"156", "0", "100", "100", "156, 0, 100, 100"},  // 156 + 100 = 256
      {"157", "0", "100", "100", nullptr},
      {"0", "-1", "10", "10", nullptr},
      {"0", "0", "10", "0", nullptr},
      {"255", "255", "1", "1", "255, 255, 1, 1"},
      {"0", "256", "1", "1", nullptr},
  };
  ConsoleRecorder record;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.column + " " + c.height + " " + c.width);
    type(u.ComboCrop[0], c.row);
    type(u.ComboCrop[1], c.column);
    type(u.ComboCrop[2], c.height);
    type(u.ComboCrop[3], c.width);
    record.clear();
    const size_t live = liveImages();
    const auto made = apply(u);
    if (c.call) {
      EXPECT_EQ(shown(), QStringList{});
      EXPECT_EQ(record.after("Crop"), QStringList{c.call});
      ASSERT_EQ(made.size(), 1u);
      EXPECT_TRUE(made[0].caption.startsWith("flat.pgm_Crop"));
    } else {
      EXPECT_EQ(asExpected(shown(), {"Wrong crop parameter(s)."}), QStringList{"Wrong crop parameter(s)."});
      EXPECT_EQ(record.calls("Crop"), QStringList{});
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(liveImages(), live);  // the copy is gone too
    }
  }
  // A field that is not a whole number ends in the error handler, a
  // fraction within the image too.
  for (const char* height : {"tall", "2.5"}) {
    type(u.ComboCrop[0], "0");
    type(u.ComboCrop[1], "0");
    type(u.ComboCrop[2], height);
    type(u.ComboCrop[3], "10");
    EXPECT_TRUE(apply(u).empty());
    EXPECT_EQ(shown(), QStringList{"Exception captured with error message: Type mismatch\n"
                                   "And height: a whole number from 1 to 256."})
        << height;
  }
}

TEST_F(UtilitiesSize, ADrawnOutlineWinsOverTheFields) {
  const int slot = queue(flat256(), "flat.pgm");
  forms::frmUtilities& u = dialog(Op::Crop);
  // The fields are not even read.
  type(u.ComboCrop[0], "nowhere");
  forms::frmViewer* v = viewerAt(slot);
  ASSERT_NE(v, nullptr);
  v->OutlineCoordinates = {6, 10, 6, 5, 6, 20, 25, 20, 25, 40, 6, 5};
  ConsoleRecorder record;
  const auto made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  EXPECT_EQ(record.after("Object_Crop"), QStringList{"[10 6 5 6 20 25 20 25 40 6 5], 1, 0, 0, 0"});
  EXPECT_EQ(record.calls("Crop"), QStringList{});
  ASSERT_EQ(made.size(), 1u);
  // The outline's box: rows 6 to 25, columns 5 to 40.
  auto out = stored(made[0].handle);
  EXPECT_EQ(out->rows(), 20);
  EXPECT_EQ(out->cols(), 36);
}

TEST_F(UtilitiesSize, AShiftDragOnTheViewerIsTheCropAtAnySize) {
  // 30 rows x 41 columns; the drag from column 4, row 5 to column 20, row 17
  // (in image pixels) gives the rectangle 16 wide and 12 high at (5, 4), and
  // the crop is that part of the image: out(r, c) = in(r + 5, c + 4).
  const auto value = [](int r, int c) { return (7 * r + 3 * c) % 256; };
  for (const int zoom : {1, 2}) {
    SCOPED_TRACE(zoom);
    const int slot = queue(storeGray(30, 41, value), QString("drag%1.pgm").arg(zoom));
    forms::frmUtilities& u = dialog(Op::Crop);
    forms::frmViewer* v = viewerAt(slot);
    ASSERT_NE(v, nullptr);
    v->SizeToImage(41 * zoom, 30 * zoom);
    processEvents();
    ASSERT_TRUE(focusOn(v->client()));
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      at *= zoom;
      QMouseEvent e(type, QPointF(at), QPointF(v->client()->mapToGlobal(at)), button, held, Qt::ShiftModifier);
      QCoreApplication::sendEvent(v->client(), &e);
    };
    mouse(QEvent::MouseButtonPress, {4, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {12, 11}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {20, 17}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {20, 17}, Qt::LeftButton, Qt::NoButton);
    // Back on the dialog, the fields show the rectangle.
    ASSERT_TRUE(focusOn(u.ComboCrop[0]));
    EXPECT_EQ(u.ComboCrop[0]->currentText(), "5");
    EXPECT_EQ(u.ComboCrop[1]->currentText(), "4");
    EXPECT_EQ(u.ComboCrop[2]->currentText(), "12");
    EXPECT_EQ(u.ComboCrop[3]->currentText(), "16");
    const size_t before = main->queuedImages().size();
    click(u.OK);
    processEvents();
    EXPECT_EQ(shown(), QStringList{});
    ASSERT_EQ(main->queuedImages().size(), before + 1);
    const forms::QueuedImage made = main->queuedImages().back();
    EXPECT_TRUE(made.caption.startsWith(QString("drag%1.pgm_Crop").arg(zoom)));
    auto out = stored(made.handle);
    ASSERT_EQ(out->rows(), 12);
    ASSERT_EQ(out->cols(), 16);
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 16; ++c) EXPECT_EQ(pixel(made.handle, 0, r, c), value(r + 5, c + 4)) << r << "," << c;
  }
}

// ---------------------------------------------------------------- resize

TEST_F(UtilitiesSize, ResizeEnlargesByTheLargerRatioThenReduces) {
  queue(flat256(), "flat.pgm");
  forms::frmUtilities& u = dialog(Op::Resize);
  struct Case {
    const char *width, *height;
    bool linear;
    const char* enlarge;   // Enlarge's arguments, nullptr: not called
    const char* quant;     // Spatial_Quant's
    const char* bilinear;  // Bilinear_Interp1's
    int rows, cols;
  };
  const Case cases[] = {
      {"512", "256", false, "512, 512", "256, 512, 1", nullptr, 256, 512},
      {"512", "512", false, "512, 512", nullptr, nullptr, 512, 512},
      {"64", "128", false, nullptr, "128, 64, 1", nullptr, 128, 64},
      {"512", "128", true, nullptr, nullptr, "2, 0.5", 128, 512},
  };
  ConsoleRecorder record;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    type(u.ComboResize[1], c.width);
    type(u.ComboResize[0], c.height);
    clickOption(u.OptionResize[c.linear ? 1 : 0]);
    record.clear();
    const size_t live = liveImages();
    const auto made = apply(u);
    EXPECT_EQ(shown(), QStringList{});
    auto expect = [](const char* args) { return args ? QStringList{args} : QStringList{}; };
    EXPECT_EQ(record.after("Enlarge"), expect(c.enlarge));
    EXPECT_EQ(record.after("Spatial_Quant"), expect(c.quant));
    EXPECT_EQ(record.after("Bilinear_Interp1"), expect(c.bilinear));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].caption.startsWith("flat.pgm_Resize"));
    EXPECT_EQ(stored(made[0].handle)->rows(), c.rows);
    EXPECT_EQ(stored(made[0].handle)->cols(), c.cols);
    // The result and its display copy: the copy and the enlargement are gone.
    EXPECT_EQ(liveImages(), live + 2);
  }
}

TEST_F(UtilitiesSize, ResizeRefusesInItsOrder) {
  const int slot = queue(flat256(), "flat.pgm");
  forms::frmUtilities& u = dialog(Op::Resize);
  struct Case {
    const char *width, *height;
    const char* message;
  };
  const Case cases[] = {
      {"256", "256", "The new size is the same as before, no action performed"},
      {"0", "256", "Invalid new size"},
      {"128", "-4", "Invalid new size"},
      {"40000", "256",
       "Exception captured with error message: Overflow\nResize image to width: a whole number from 1 to 32767."},
      {"wide", "256",
       "Exception captured with error message: Type mismatch\nResize image to width: a whole number from 1 to 32767."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    type(u.ComboResize[1], c.width);
    type(u.ComboResize[0], c.height);
    EXPECT_TRUE(apply(u).empty());
    EXPECT_EQ(asExpected(shown(), {c.message}), QStringList{c.message});
  }
  // An image the server no longer holds has no size: its copy is refused
  // before the new size is looked at.
  qelt::Store::instance().removeImage(imageOf(slot));
  type(u.ComboResize[1], "0");
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(asExpected(shown(), {"Invalid image size"}), QStringList{"Invalid image size"});
}

TEST_F(UtilitiesSize, SpatialQuantTakesTheMethodOfTheChosenEntry) {
  queue(flat256(), "flat.pgm");
  forms::frmUtilities& u = dialog(Op::SpatialQuant);
  ConsoleRecorder record;
  type(u.ComboSpatialQuantization[1], "64");
  type(u.ComboSpatialQuantization[0], "16");
  pick(u.ComboSpatialQuantization[2], "decimation");
  auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].caption.startsWith("flat.pgm_SptlQuant"));
  // A typed method has no entry: the second entry's, "median value", runs.
  type(u.ComboSpatialQuantization[2], "average value");
  ASSERT_EQ(common::listIndex(u.ComboSpatialQuantization[2]), -1);
  made = apply(u);
  EXPECT_EQ(record.after("Spatial_Quant"), (QStringList{"16, 64, 3", "16, 64, 2"}));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(stored(made[0].handle)->rows(), 16);
  EXPECT_EQ(stored(made[0].handle)->cols(), 64);
}

TEST_F(UtilitiesSize, SizeOperationsOnTheCamera) {
  const int slot = queuePhoto("camera.pgm");
  const int32_t camera = imageOf(slot);
  forms::frmUtilities& u = dialog(Op::Resize);
  type(u.ComboResize[1], "1024");
  type(u.ComboResize[0], "512");
  auto made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  {
    auto out = stored(made[0].handle);
    ASSERT_EQ(out->rows(), 512);
    ASSERT_EQ(out->cols(), 1024);
    cv::Mat in = stored(camera)->bands[0];
    cv::Mat twice(512, 1024, in.type());
    for (int c = 0; c < 1024; ++c) in.col(c / 2).copyTo(twice.col(c));
    EXPECT_EQ(cv::norm(out->bands[0], twice, cv::NORM_INF), 0.0);
  }

  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::Crop);
  type(u.ComboCrop[0], "100");
  type(u.ComboCrop[1], "200");
  type(u.ComboCrop[2], "50");
  type(u.ComboCrop[3], "60");
  made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  {
    auto out = stored(made[0].handle);
    EXPECT_EQ(out->rows(), 50);
    EXPECT_EQ(out->cols(), 60);
    EXPECT_EQ(pixel(made[0].handle, 0, 0, 0), 54);
    EXPECT_EQ(cv::norm(out->bands[0], stored(camera)->bands[0](cv::Rect(200, 100, 60, 50)), cv::NORM_INF), 0.0);
  }

  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::DoubleSize);
  made = apply(u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].caption.startsWith("camera.pgm_DoubleSize"));
  EXPECT_EQ(stored(made[0].handle)->rows(), 1024);
  EXPECT_EQ(stored(made[0].handle)->cols(), 1024);
}

// ---------------------------------------------------------------- statistics

TEST_F(UtilitiesSize, StatisticsOfAThreeBandFixtureByHand) {
  // Band 0 {0, 0, 0, 4}: mean 1, variance 3, third moment 6, so S.D. 1.732
  // and skew 6 / 3^1.5 = 1.155; probabilities 3/4 and 1/4: energy 0.625,
  // entropy 0.811. Band 1 flat at 2. Band 2 {0, 0, 4, 4}: S.D. 2, entropy 1.
  const int32_t im = storeByteImage(2, 2, 3, [](int b, int r, int c) {
    if (b == 0) return r == 1 && c == 1 ? 4 : 0;
    if (b == 1) return 2;
    return r == 1 ? 4 : 0;
  });
  queue(im, "three.ppm");
  forms::frmUtilities& u = dialog(Op::ImageStatistics);
  ASSERT_TRUE(u.CheckConvertToByte->isChecked());
  const size_t live = liveImages();
  // A BYTE image is measured as it is, ticked or not.
  for (bool on : {true, false}) {
    tick(u.CheckConvertToByte, on);
    EXPECT_TRUE(apply(u).empty());
    EXPECT_EQ(shown(), QStringList{});
    EXPECT_EQ(u.TextStatistics->toPlainText(),
              "Band\tMean\tS.D.\tSkew\tEnergy\tEntropy\n"
              "0\t1.000\t1.732\t1.155\t0.625\t0.811\n"
              "1\t2.000\t0.000\t0.000\t1.000\t0.000\n"
              "2\t2.000\t2.000\t0.000\t0.500\t1.000\n");
    EXPECT_EQ(liveImages(), live);  // the copy and the mask are gone
  }
}

TEST_F(UtilitiesSize, StatisticsOfAFloatImageWithAndWithoutTheByteRemap) {
  // {0, 0, 0, 2}: as it is, mean 0.5 and S.D. 0.866; spread over 0 to 255 it
  // is {0, 0, 0, 255}: mean 63.75, S.D. 255 sqrt(3) / 4 = 110.418.
  queue(storeTyped(2, 2, qelt::FLOAT, [](int r, int c) { return r == 1 && c == 1 ? 2.0 : 0.0; }), "f.elt");
  forms::frmUtilities& u = dialog(Op::ImageStatistics);
  tick(u.CheckConvertToByte, true);
  apply(u);
  EXPECT_EQ(u.TextStatistics->toPlainText().section('\n', 1, 1), "0\t63.750\t110.418\t1.155\t0.625\t0.811");
  tick(u.CheckConvertToByte, false);
  apply(u);
  EXPECT_EQ(u.TextStatistics->toPlainText().section('\n', 1, 1), "0\t0.500\t0.866\t1.155\t0.625\t0.811");
}

TEST_F(UtilitiesSize, StatisticsAndDataRangeOfTheCoins) {
  queuePhoto("coins.pgm");
  forms::frmUtilities& u = dialog(Op::ImageStatistics);
  apply(u);
  const QStringList line = u.TextStatistics->toPlainText().section('\n', 1, 1).split('\t');
  ASSERT_GE(line.size(), 3);
  EXPECT_EQ(line.mid(0, 3), (QStringList{"0", "96.856", "52.880"}));

  chooseOperation(Op::ImageDataRange);  // runs Apply at once
  EXPECT_EQ(shown(), QStringList{});
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(u.TextDataRange[i]->isVisibleTo(&u), i < 2) << i;
  EXPECT_EQ(u.TextDataRange[0]->text(), "1.000");
  EXPECT_EQ(u.TextDataRange[1]->text(), "252.000");
}

// ---------------------------------------------------------------- data range

TEST_F(UtilitiesSize, DataRangeShowsThreeBandsAtMostAndTheImaginaryColumnsOfComplexData) {
  // One-band REAL: -1.5 to 6.25.
  queue(storeTyped(3, 4, qelt::FLOAT, [](int r, int c) { return r == 0 && c == 0 ? -1.5 : 0.25 * (r * 4 + c) + 3.5; }),
        "real.elt");
  forms::frmUtilities& u = dialog(Op::ImageDataRange);
  EXPECT_EQ(shown(), QStringList{});
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(u.TextDataRange[i]->isVisibleTo(&u), i < 2) << i;
  EXPECT_EQ(u.TextDataRange[0]->text(), "-1.500");
  EXPECT_EQ(u.TextDataRange[1]->text(), "6.250");

  // Three-band COMPLEX: band b real parts b to b + 5, imaginary parts -b - 5 to -b.
  {
    qelt::Image im;
    ASSERT_TRUE(qelt::Image::make(im, 3, 2, 3, qelt::FLOAT, qelt::COMPLEX));
    for (int b = 0; b < 3; ++b)
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
          const float k = static_cast<float>(r * 3 + c);
          im.bands[static_cast<size_t>(b)].at<cv::Vec2f>(r, c) = cv::Vec2f(b + k, -b - k);
        }
    queue(storeImage(std::move(im)), "complex.elt");
  }
  const size_t live = liveImages();
  clickShown(u.OK);
  processEvents();
  EXPECT_EQ(liveImages(), live);  // the copy is gone
  auto fixed = [](int v) { return QString::number(v) + ".000"; };
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const size_t i = static_cast<size_t>(2 * b);
    EXPECT_EQ(u.TextDataRange[i]->text(), fixed(b));
    EXPECT_EQ(u.TextDataRange[i + 1]->text(), fixed(b + 5));
    EXPECT_EQ(u.TextDataRange[i + 6]->text(), fixed(-b - 5));
    EXPECT_EQ(u.TextDataRange[i + 7]->text(), fixed(-b));
  }
  for (QLineEdit* t : u.TextDataRange) EXPECT_TRUE(t->isVisibleTo(&u));

  // Four bands: the grid has room for three; nothing is written past the
  // buffer (AddressSanitizer watches this case).
  queue(storeByteImage(2, 2, 4, [](int b, int r, int c) { return 10 * b + r + c; }), "four.elt");
  clickShown(u.OK);
  processEvents();
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(u.TextDataRange[i]->isVisibleTo(&u), i < 6) << i;
  EXPECT_EQ(u.TextDataRange[4]->text(), "20.000");
  EXPECT_EQ(u.TextDataRange[5]->text(), "22.000");
}

TEST_F(UtilitiesSize, DataRangeWithNoImageShowsTheMessageAndLeavesTheBoxes) {
  // The boxes show the range of an image measured before, which the user
  // then closes.
  const int slot = queue(storeGray(2, 3, [](int r, int c) { return 7 + r + c; }), "seven.pgm");
  forms::frmUtilities& u = dialog(Op::ImageDataRange);
  ASSERT_EQ(u.TextDataRange[0]->text(), "7.000");
  fakes().messageBox->answers.push_back(platform::MsgAnswer::Yes);  // "... will be lost. Really close it?"
  viewerAt(slot)->close();
  processEvents();
  shown();
  ASSERT_EQ(main->GetCurrentImage(), 0);
  chooseOperation(Op::ImageDataRange);
  EXPECT_EQ(shown(), QStringList{"This operation must have an input image"});
  EXPECT_TRUE(u.TextDataRange[0]->isVisibleTo(&u));
  EXPECT_EQ(u.TextDataRange[0]->text(), "7.000");
}

// ---------------------------------------------------------------- border image and mask

// Message boxes that note whether the wait pointer showed at the time.
class PointerNotingBoxes final : public platform::MessageBoxService {
 public:
  struct Box {
    QString text, title;
    bool waitPointer;
  };
  platform::MsgAnswer show(const platform::MessageBoxRequest& r) override {
    boxes.push_back({r.text, r.title, platform::WaitCursor::showing()});
    return platform::MsgAnswer::OK;
  }
  std::vector<Box> boxes;
};

class BorderOperations : public UtilitiesSize {
 protected:
  void TearDown() override {
    // Back to the fake boxes, which the closing main window answers through.
    if (noting_) {
      auto fresh = std::make_unique<platform::FakeMessageBox>();
      fakes().messageBox = fresh.get();
      platform::install(std::move(fresh));
      noting_ = nullptr;
    }
    UtilitiesSize::TearDown();
  }
  PointerNotingBoxes& noteBoxes() {
    auto boxes = std::make_unique<PointerNotingBoxes>();
    noting_ = boxes.get();
    platform::install(std::move(boxes));
    return *noting_;
  }
  static void answerColour(std::optional<uint32_t> c) { fakes().colorDialog->answers.push_back(c); }

  PointerNotingBoxes* noting_ = nullptr;
};

TEST_F(BorderOperations, BorderImagePassesTheOutlineAndTheChosenColour) {
  const int slot = queue(storeGray(30, 40, [](int r, int c) { return r + c; }), "g.pgm");
  viewerAt(slot)->OutlineCoordinates = {6, 4, 6, 5, 20, 25};  // the shortest drawn border
  forms::frmUtilities& u = dialog(Op::BorderImage);
  answerColour(platform::toColorValue(QColor(0, 0, 255)));
  ConsoleRecorder record;
  const auto made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  ASSERT_EQ(fakes().colorDialog->requests.size(), 1u);
  EXPECT_EQ(fakes().colorDialog->requests[0].title, "Please select color for the edge line");
  EXPECT_EQ(fakes().colorDialog->requests[0].initial, 0u);
  EXPECT_EQ(record.after("Object_Crop"), QStringList{"[4 6 5 20 25], 3, 0, 0, 255"});
  EXPECT_EQ(record.calls("Remap_Image"), QStringList{});  // BYTE already
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].caption, "g.pgm_BorderImage" + QString::number(made[0].index));

  // The mask: no colour asked, format 2 with black.
  chooseOperation(Op::BorderMask);
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("g.pgm"));
  record.clear();
  const auto mask = apply(u);
  EXPECT_EQ(fakes().colorDialog->requests.size(), 1u);
  EXPECT_EQ(record.after("Object_Crop"), QStringList{"[4 6 5 20 25], 2, 0, 0, 0"});
  ASSERT_EQ(mask.size(), 1u);
  EXPECT_EQ(mask[0].caption, "g.pgm_BorderMask" + QString::number(mask[0].index));
}

TEST_F(BorderOperations, WithoutAnOutlineTheColourIsAskedFirstThenTheBorderWithThePointerBack) {
  queue(storeGray(30, 40, [](int, int) { return 9; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::BorderImage);
  PointerNotingBoxes& boxes = noteBoxes();
  answerColour(255u);
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(fakes().colorDialog->requests.size(), 1u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Draw the border first.");
  EXPECT_FALSE(boxes.boxes[0].waitPointer);
  // The colour chosen is offered the next time.
  answerColour(std::nullopt);
  apply(u);
  ASSERT_EQ(fakes().colorDialog->requests.size(), 2u);
  EXPECT_EQ(fakes().colorDialog->requests[1].initial, 255u);

  // Four elements (a Ctrl-press that drew nothing) are no border either.
  chooseOperation(Op::BorderMask);
  viewerAt(LastQueueIndex)->OutlineCoordinates = {6, 2, 6, 5};
  boxes.boxes.clear();
  EXPECT_TRUE(apply(u).empty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Draw the border first.");
  EXPECT_FALSE(boxes.boxes[0].waitPointer);
}

TEST_F(BorderOperations, CancellingTheColourQueuesNothing) {
  const int slot = queue(storeGray(30, 40, [](int, int) { return 9; }), "g.pgm");
  viewerAt(slot)->OutlineCoordinates = {6, 4, 6, 5, 20, 25};
  forms::frmUtilities& u = dialog(Op::BorderImage);
  answerColour(std::nullopt);
  ConsoleRecorder record;
  const size_t live = liveImages();
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{});
  EXPECT_EQ(record.calls("Object_Crop"), QStringList{});
  EXPECT_EQ(liveImages(), live);
}

TEST_F(BorderOperations, AFloatImagesBorderImageIsCutFromAByteCopyItsMaskFromTheImage) {
  // Left half 0, right half 2: spread over 0 to 255 the right half is 255.
  const int slot = queue(storeTyped(30, 40, qelt::FLOAT, [](int, int c) { return c < 20 ? 0.0 : 2.0; }), "f.elt");
  viewerAt(slot)->OutlineCoordinates = {2, 8, 2, 2, 2, 30, 20, 30, 2, 2};
  forms::frmUtilities& u = dialog(Op::BorderImage);
  answerColour(platform::toColorValue(QColor(10, 20, 30)));
  ConsoleRecorder record;
  const size_t live = liveImages();
  const auto made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  EXPECT_EQ(record.after("Remap_Image"), QStringList{"0, 0, 255"});
  EXPECT_EQ(record.after("Object_Crop"), QStringList{"[8 2*3 30 20 30 2 2], 3, 10, 20, 30"});
  ASSERT_EQ(made.size(), 1u);
  auto out = stored(made[0].handle);
  EXPECT_EQ(out->dataType, qelt::BYTE);
  // Inside the triangle, right of column 20 (box column 18): 255.
  EXPECT_EQ(pixel(made[0].handle, 0, 3, 25), 255);
  // The result and its display copy; the BYTE copy is gone.
  EXPECT_EQ(liveImages(), live + 2);
  EXPECT_EQ(stored(imageOf(slot))->dataType, qelt::FLOAT);

  chooseOperation(Op::BorderMask);
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("f.elt"));
  record.clear();
  const auto mask = apply(u);
  EXPECT_EQ(record.calls("Remap_Image"), QStringList{});
  ASSERT_EQ(record.calls("Object_Crop").size(), 1);
  ASSERT_EQ(mask.size(), 1u);
  EXPECT_EQ(shown(), QStringList{});
}

TEST_F(BorderOperations, AServerFailureShowsTheCodesTextAndQueuesNothing) {
  // An outline wholly outside the image: the crop fails with its code, and
  // the server's reason shows under the code's text.
  const int slot = queue(storeGray(30, 40, [](int, int) { return 9; }), "g.pgm");
  viewerAt(slot)->OutlineCoordinates = {500, 4, 500, 500, 600, 600};
  forms::frmUtilities& u = dialog(Op::BorderMask);
  PointerNotingBoxes& boxes = noteBoxes();
  EXPECT_TRUE(apply(u).empty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            QString::fromStdString(ImagingOp().Get_Error_String(1036)) + "\nOutline outside the image.");
  EXPECT_EQ(boxes.boxes[0].title, platform::kAppTitle);
  EXPECT_FALSE(boxes.boxes[0].waitPointer);
}

// Ctrl-clicks without a drag outline nothing: each leaves the press point
// twice (the start and the closing vertex). Border mask and Border image
// then say why they made nothing, under the code's text, and queue nothing.
TEST_F(BorderOperations, CtrlClicksWithoutADragAreRefusedWithTheReason) {
  const int slot = queue(storeGray(30, 40, [](int, int) { return 9; }), "g.pgm");
  forms::frmViewer* v = viewerAt(slot);
  for (const QPoint at : {QPoint(5, 6), QPoint(30, 6), QPoint(30, 20), QPoint(5, 20)})
    click(v->client(), at, Qt::ControlModifier);
  processEvents();
  ASSERT_EQ(v->returncoordinates(), (std::vector<int32_t>{20, 4, 20, 5, 20, 5}));
  const QString expected = QString::fromStdString(ImagingOp().Get_Error_String(1036)) +
                           "\nThe outline is a single point, which encloses nothing.";
  forms::frmUtilities& u = dialog(Op::BorderMask);
  PointerNotingBoxes& boxes = noteBoxes();
  for (const Op op : {Op::BorderMask, Op::BorderImage}) {
    chooseOperation(op);
    if (op == Op::BorderImage) answerColour(255u);
    boxes.boxes.clear();
    const size_t live = liveImages();
    EXPECT_TRUE(apply(u).empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, expected);
    EXPECT_FALSE(boxes.boxes[0].waitPointer);
    EXPECT_EQ(liveImages(), live);
  }
}

TEST_F(BorderOperations, WithoutAnImageApplysCheckStopsFirstAndTheRoutineHasItsOwnMessage) {
  forms::frmUtilities& u = dialog(Op::BorderImage);
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"This operation must have an input image"});
  EXPECT_TRUE(fakes().colorDialog->requests.empty());
  // Called on its own, the routine asks for the colour first.
  answerColour(0u);
  main->BorderImage_Click();
  main->BorderMask_Click();
  EXPECT_EQ(fakes().colorDialog->requests.size(), 1u);
  EXPECT_EQ(shown(), (QStringList{"this operation must have a input image", "this operation must have a input image"}));
}

}  // namespace
