// The quick views: what each one queues and under which name, its refusals,
// a failed server call, the images it frees, "Lock Input", and the mesh
// overlay toggle of the viewers' right-click menu.
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>

#include <opencv2/core.hpp>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "mainwindow/FileListTree.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;

namespace {

using QuickViews = MainWindowTest;

// An RGB BYTE image whose bands differ: band b at (r, c) = 40 b + 7 r + c.
int32_t colourImage(int rows = 8, int cols = 8) {
  // Each band is offset by 40 so the bands differ at every pixel. The largest value in the default
  // 8 by 8 image is band 2 at (7, 7): 80 + 49 + 7 = 136, so every value fits in a byte.
  return storeByteImage(rows, cols, 3, [](int b, int r, int c) { return 40 * b + 7 * r + c; });
}
int32_t twoBandImage() {
  // Two bands only, for the views that must accept or refuse a missing third band. The largest
  // value is band 1 at (5, 7): 90 + 25 + 7 = 122.
  return storeByteImage(6, 8, 2, [](int b, int r, int c) { return 90 * b + 5 * r + c; });
}
int32_t grayImage() {
  // A single band whose pixels run 0, 3, 6 … in row-major order, up to (63 × 3) = 189 at (7, 7).
  return storeGray(8, 8, [](int r, int c) { return (r * 8 + c) * 3; });
}
// The FFT of `image` through the bridge (its history marks it as one).
int32_t fftOf(int32_t image, int block = 8) {
  // The FFT is a new image; the grey or colour source passed in stays stored and is not freed
  // here, which the leak test below counts on.
  const int32_t f = ImagingOp().Fft_Transform(image, block);
  // EXPECT rather than ASSERT, so a failed transform still returns (as 0) and the calling case
  // goes on to fail on its own checks.
  EXPECT_NE(f, 0);
  return f;
}
// An image without pixels whose history claims an FFT: the server's
// operations refuse it, though it can be copied.
int32_t emptyFft() {
  // No bands are allocated; only the history is filled in, with the record the comment above
  // describes.
  qelt::Image im;
  qelt::HistoryRecord r;
  r.prog = 41;
  r.value = 8;
  im.history.push_back(r);
  // The history is moved into the store, so `im` must not be used after this line.
  return storeImage(std::move(im));
}

// Compares band count, element type, format, then each band's size, cell type and pixels,
// returning false at the first difference. History is not compared, so callers that care check it
// on its own.
bool sameImage(const qelt::Image& a, const qelt::Image& b) {
  if (a.nbands() != b.nbands() || a.dataType != b.dataType || a.dataFormat != b.dataFormat) return false;
  for (int i = 0; i < a.nbands(); ++i) {
    if (a.bands[i].size() != b.bands[i].size() || a.bands[i].type() != b.bands[i].type()) return false;
    // NORM_INF of the difference is the largest absolute cell difference, so zero means every cell
    // is equal.
    if (cv::norm(a.bands[i], b.bands[i], cv::NORM_INF) != 0) return false;
  }
  return true;
}

// Queues `image` as a file of that name and makes it current.
int queueAsFile(forms::frmMain& m, int32_t image, const QString& path) {
  // The -1 argument is the one every test uses to append a new entry.
  m.AddImage2Queue(image, path, -1);
  // LastQueueIndex is read straight after the call, while it still names the slot just filled.
  const int slot = LastQueueIndex;
  // Tree nodes are keyed by the bare file name, so "/data/scene.tif" is selected as "scene.tif";
  // two queued paths with the same file name would share a key.
  m.FileListTreeView->selectNode(m.FileListTreeView->nodeByKey(QFileInfo(path).fileName()));
  return slot;
}

// Node texts in tree order, so a test can compare the whole list, e.g. {"scene.tif",
// "scene.tif_hist1"}.
QStringList listed(forms::frmMain& m) {
  QStringList out;
  for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
    out << forms::FileListTree::text(m.FileListTreeView->node(i));
  return out;
}

using View = std::function<void(forms::frmMain&)>;
// A label for SCOPED_TRACE and the view to run, so a loop over the views can say which one failed.
struct NamedView {
  const char* what;
  View run;
};
// The seven views, built once and kept for the whole run; the band views are ViewBand with 0, 1
// and 2.
const std::vector<NamedView>& everyView() {
  static const std::vector<NamedView> views = {
      {"histogram", [](forms::frmMain& m) { m.ShowHistogramImage(); }},
      {"phase", [](forms::frmMain& m) { m.ShowFftPhase(); }},
      {"magnitude", [](forms::frmMain& m) { m.ShowMagnitude(); }},
      {"log remap", [](forms::frmMain& m) { m.ShowLogRemapped(); }},
      {"red", [](forms::frmMain& m) { m.ViewBand(0); }},
      {"green", [](forms::frmMain& m) { m.ViewBand(1); }},
      {"blue", [](forms::frmMain& m) { m.ViewBand(2); }},
  };
  return views;
}

// ------------------------------------------------------------ results

TEST_F(QuickViews, EachViewQueuesItsResultUnderTheCurrentNameAndItsSuffix) {
  // One quick view: how to make its source, how to run it, the suffix its entry must carry,
  // whether the entry is log-remapped and how to build the image it must queue.
  struct Case {
    const char* what;
    std::function<int32_t()> source;
    View run;
    const char* suffix;
    int32_t wParamLogRemap;  // 1 when the entry is queued log-remapped
    // The image the view must queue, made independently from the source.
    std::function<qelt::Image(int32_t)> expected;
  };
  // Builds an expectation by running the same bridge call on the source, cloning the result and
  // deleting the bridge's image, so working out the expectation leaves the live-image count
  // unchanged for the check below.
  auto viaBridge = [](auto op) {
    return [op](int32_t src) {
      const int32_t h = op(src);
      qelt::Image out = stored(h)->clone();
      ImagingOp().Delete_Image(h);
      return out;
    };
  };
  // The expected band view: a copy of the three-band source with every band but `band` set to
  // zero, e.g. band 1 keeps green and blacks out red and blue.
  auto bandOnly = [](int band) {
    return [band](int32_t src) {
      qelt::Image in = stored(src)->clone();
      qelt::Image out = in.clone();
      for (int b = 0; b < 3; ++b)
        if (b != band) out.bands[b].setTo(0);
      return out;
    };
  };
  // Magnitude and log remap expect the source's own pixels; only the name and, for log remap, the
  // LogRemapped flag set them apart from a copy.
  const Case cases[] = {
      {"histogram of grey", grayImage, [](forms::frmMain& m) { m.ShowHistogramImage(); }, "_hist", 0,
       viaBridge([](int32_t s) { return ImagingOp().get_hist_real(s); })},
      {"histogram of colour", [] { return colourImage(); },
       [](forms::frmMain& m) { m.ShowHistogramImage(); }, "_hist", 0,
       viaBridge([](int32_t s) { return ImagingOp().get_hist_real(s); })},
      {"phase", [] { return fftOf(grayImage()); }, [](forms::frmMain& m) { m.ShowFftPhase(); },
       "_fft_phase", 0, viaBridge([](int32_t s) { return ImagingOp().Fft_Phase(s, 0, 1.0); })},
      {"magnitude", [] { return fftOf(grayImage()); }, [](forms::frmMain& m) { m.ShowMagnitude(); },
       "_magnitude", 0, [](int32_t s) { return stored(s)->clone(); }},
      {"magnitude of a plain image", grayImage, [](forms::frmMain& m) { m.ShowMagnitude(); },
       "_magnitude", 0, [](int32_t s) { return stored(s)->clone(); }},
      {"log remap", [] { return fftOf(colourImage()); },
       [](forms::frmMain& m) { m.ShowLogRemapped(); }, "_log_remap", 1,
       [](int32_t s) { return stored(s)->clone(); }},
      {"red", [] { return colourImage(); }, [](forms::frmMain& m) { m.ViewBand(0); }, "_red", 0, bandOnly(0)},
      {"green", [] { return colourImage(); }, [](forms::frmMain& m) { m.ViewBand(1); }, "_green", 0,
       bandOnly(1)},
      {"blue", [] { return colourImage(); }, [](forms::frmMain& m) { m.ViewBand(2); }, "_blue", 0, bandOnly(2)},
  };
  // Each case gets a freshly shown window and closes it at the end, so the new entry is always
  // slot 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    // Lock Input is ticked so the view works on the selected node, which queueAsFile sets, and the
    // selection stays on the source afterwards.
    tick(m.CheckLockInput, true);
    const int32_t source = c.source();
    // A deep copy taken before the view runs, to prove below that the view did not touch the
    // source's pixels or history.
    const qelt::Image before = stored(source)->clone();
    queueAsFile(m, source, "/data/scene.tif");
    // Counted after queuing, so the source and its own viewer are not part of the expected growth
    // of two.
    const size_t live = liveImages();
    // Cleared so that only boxes raised by the view itself are seen.
    fakes().messageBox->shown.clear();
    c.run(m);
    EXPECT_TRUE(fakes().messageBox->shown.empty()) << fakes().messageBox->texts().join("|").toStdString();
    // Current name, view suffix, then the new entry's queue slot: the source holds slot 0, so e.g.
    // "scene.tif_hist1".
    const QString name = QStringLiteral("scene.tif") + c.suffix + "1";
    ASSERT_EQ(listed(m), (QStringList{"scene.tif", name}));
    const ImageQueueEntry& e = ImageQueue[1];
    // The queued result is a new image, never the source's handle.
    EXPECT_NE(e.Image, source);
    EXPECT_EQ(e.LogRemapped, c.wParamLogRemap == 1);
    // `expected` is run on the source after the view, which also checks that the view left the
    // source fit to produce the same result again.
    EXPECT_TRUE(sameImage(*stored(e.Image), c.expected(source)));
    // The current image is left as it was, and stays current ("Lock Input").
    EXPECT_TRUE(sameImage(*stored(source), before));
    EXPECT_EQ(stored(source)->history, before.history);
    EXPECT_EQ(m.GetCurrentImage(), source);
    // The queued result and its display copy are the only new images.
    EXPECT_EQ(liveImages(), live + 2);
    closeMain(true);
  }
}

// A 2 by 3 colour image, small enough to check every cell of the green view.
TEST_F(QuickViews, TheBandViewShowsTheBandInItsOwnColourOfAThreeBandImage) {
  forms::frmMain& m = shownMain();
  queueAsFile(m, colourImage(2, 3), "/x/c.ppm");
  m.ViewBand(1);
  const qelt::ImagePtr out = stored(ImageQueue[1].Image);
  ASSERT_EQ(out->nbands(), 3);
  EXPECT_EQ(out->dataType, qelt::BYTE);
  EXPECT_EQ(out->rows(), 2);
  EXPECT_EQ(out->cols(), 3);
  // Green band: 40 + 7 r + c; red and blue black.
  const uint8_t green[2][3] = {{40, 41, 42}, {47, 48, 49}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(out->bands[0].at<uint8_t>(r, c), 0);
      EXPECT_EQ(out->bands[1].at<uint8_t>(r, c), green[r][c]);
      EXPECT_EQ(out->bands[2].at<uint8_t>(r, c), 0);
    }
  }
}

// A FLOAT image, to show the band view keeps the type instead of converting to bytes.
TEST_F(QuickViews, TheBandViewKeepsTheDataTypeOfTheImage) {
  forms::frmMain& m = shownMain();
  qelt::Image im;
  ASSERT_TRUE(qelt::Image::make(im, 3, 4, 5, qelt::FLOAT));
  // Band b is filled with 1.5 + b, so the bands hold 1.5, 2.5 and 3.5.
  for (int b = 0; b < 3; ++b) im.bands[b].setTo(1.5f + b);
  queueAsFile(m, storeImage(std::move(im)), "/x/f.elt");
  m.ViewBand(2);
  ASSERT_TRUE(fakes().messageBox->shown.empty());
  const qelt::ImagePtr out = stored(ImageQueue[1].Image);
  EXPECT_EQ(out->dataType, qelt::FLOAT);
  EXPECT_EQ(cv::norm(out->bands[0], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(out->bands[1], cv::NORM_INF), 0);
  // The blue band keeps its fill of 1.5 + 2 = 3.5 at any cell; (3, 4) is one inside the image.
  EXPECT_EQ(out->bands[2].at<float>(3, 4), 3.5f);
}

// Each log-remap menu item stores its band in LogRemapBand (-1 for all, 0 to 2 for one) and queues
// an entry under the same "_log_remap" suffix.
TEST_F(QuickViews, ALogRemappedItemSetsItsBandAndQueuesTheSameSuffix) {
  struct Case {
    const char* item;
    int16_t band;
  };
  const Case cases[] = {{"mnuLogRemapAll", -1}, {"mnuLogRemapRed", 0}, {"mnuLogRemapGreen", 1},
                        {"mnuLogRemapBlue", 2}};
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  // The spectrum sits in slot 0 and stays selected, so the items' results fill slots 1 to 4 in
  // turn.
  queueAsFile(m, fftOf(colourImage()), "/x/spectrum.elt");
  int slot = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Seven matches none of the expected bands, so a match below shows the item set the value
    // itself.
    LogRemapBand = 7;
    ASSERT_TRUE(chooseFromMenuBar(m, m.control(c.item)));
    EXPECT_EQ(LogRemapBand, c.band);
    EXPECT_TRUE(fakes().messageBox->shown.empty());
    ASSERT_NE(viewerAt(slot), nullptr);
    // The viewer's title is the entry's name, ending in its slot, e.g. "spectrum.elt_log_remap3"
    // for the blue item.
    EXPECT_EQ(viewerAt(slot)->windowTitle(), QStringLiteral("spectrum.elt_log_remap%1").arg(slot));
    EXPECT_TRUE(ImageQueue[slot].LogRemapped);
    ++slot;
  }
}

// Both sources are queued first, taking slots 0 and 1, so the six results take slots 2 to 7 in the
// order of the cases, which is the number each expected name ends with.
TEST_F(QuickViews, MenuItemsRunTheirViews) {
  struct Case {
    const char* item;
    bool spectrum;  // run on the spectrum, else on the photograph
    const char* listed;
  };
  const Case cases[] = {{"ShowHistogram", false, "c.ppm_hist2"}, {"fftphase", true, "s.elt_fft_phase3"},
                        {"Magnitude", true, "s.elt_magnitude4"}, {"Red", false, "c.ppm_red5"},
                        {"Green", false, "c.ppm_green6"},       {"Blue", false, "c.ppm_blue7"}};
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  queueAsFile(m, fftOf(colourImage()), "/x/s.elt");
  queueAsFile(m, colourImage(), "/x/c.ppm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The node is reselected before each item because the menu acts on the selected node.
    m.FileListTreeView->selectNode(m.FileListTreeView->nodeByKey(c.spectrum ? "s.elt" : "c.ppm"));
    ASSERT_TRUE(chooseFromMenuBar(m, m.control(c.item)));
    EXPECT_TRUE(fakes().messageBox->shown.empty());
    EXPECT_EQ(listed(m).last(), c.listed);
  }
}

// ------------------------------------------------------------ refusals

TEST_F(QuickViews, RefusalsShowTheirMessageQueueNothingAndFreeTheirCopy) {
  struct Case {
    const char* what;
    std::function<int32_t()> source;
    View run;
    const char* message;
  };
  // A DCT carries a transform history that is not an FFT's, so the phase view must refuse it as it
  // does a plain image.
  auto dct = [] { return ImagingOp().Dct_Transform(grayImage(), 8); };
  const Case cases[] = {
      {"phase of a plain image", grayImage, [](forms::frmMain& m) { m.ShowFftPhase(); },
       "This is not a FFT complex image."},
      {"phase of a DCT", dct, [](forms::frmMain& m) { m.ShowFftPhase(); }, "This is not a FFT complex image."},
      {"log remap of a plain image", grayImage, [](forms::frmMain& m) { m.ShowLogRemapped(); },
       "There is no transform history."},
      {"red of one band", grayImage, [](forms::frmMain& m) { m.ViewBand(0); }, "It is a single band image."},
      {"green of one band", grayImage, [](forms::frmMain& m) { m.ViewBand(1); }, "It is a single band image."},
      {"blue of one band", grayImage, [](forms::frmMain& m) { m.ViewBand(2); }, "It is a single band image."},
      {"blue of two bands", twoBandImage, [](forms::frmMain& m) { m.ViewBand(2); },
       "The image has no blue band."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    const int32_t source = c.source();
    // A zero handle would mean the source was never made and the refusal would be for the wrong
    // reason.
    ASSERT_NE(source, 0);
    queueAsFile(m, source, "/x/a.pgm");
    // Counted after queuing and before the view, so the check below sees only what the view leaves
    // behind.
    const size_t live = liveImages();
    fakes().messageBox->shown.clear();
    c.run(m);
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{c.message});
    // `at(0)` throws rather than reading past the end if no box was shown.
    EXPECT_EQ(fakes().messageBox->shown.at(0).buttons, platform::MsgButtons::OK);
    EXPECT_EQ(fakes().messageBox->shown.at(0).title, "Qeltbench");
    EXPECT_EQ(listed(m), QStringList{"a.pgm"});
    EXPECT_EQ(liveImages(), live);
    fakes().messageBox->shown.clear();
    closeMain(true);
  }
}

// A two-band image has red and green, so those views work; only blue is refused.
TEST_F(QuickViews, TheBandViewsTakeATwoBandImageForTheBandsItHas) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  const int32_t source = twoBandImage();
  queueAsFile(m, source, "/x/two.elt");
  m.ViewBand(0);
  m.ViewBand(1);
  EXPECT_TRUE(fakes().messageBox->shown.empty());
  // The results take slots 1 and 2, which their names end with.
  EXPECT_EQ(listed(m), (QStringList{"two.elt", "two.elt_red1", "two.elt_green2"}));
  const qelt::ImagePtr green = stored(ImageQueue[2].Image);
  ASSERT_EQ(green->nbands(), 3);
  // The green view keeps the source's band 1 exactly and adds a black third band, so the result
  // has three bands.
  EXPECT_EQ(cv::norm(green->bands[1], stored(source)->bands[1], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(green->bands[0], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(green->bands[2], cv::NORM_INF), 0);
}

// The menu item sets the band before the view checks the image, so the band stays chosen after the
// refusal.
TEST_F(QuickViews, LogRemapRefusalKeepsTheChosenBand) {
  forms::frmMain& m = shownMain();
  queueAsFile(m, grayImage(), "/x/a.pgm");
  ASSERT_TRUE(chooseFromMenuBar(m, m.control("mnuLogRemapGreen")));
  EXPECT_EQ(fakes().messageBox->texts(), QStringList{"There is no transform history."});
  EXPECT_EQ(LogRemapBand, 1);
}

// Bands outside 0 to 2, down to the int16_t minimum, end the view with no box, no node and no new
// image.
TEST_F(QuickViews, ABandOutsideRedToBlueDoesNothing) {
  forms::frmMain& m = shownMain();
  queueAsFile(m, colourImage(), "/x/c.ppm");
  const size_t live = liveImages();
  for (int16_t band : {int16_t(-1), int16_t(3), int16_t(100), int16_t(-32768)}) {
    m.ViewBand(band);
    EXPECT_TRUE(fakes().messageBox->shown.empty()) << band;
    EXPECT_EQ(listed(m), QStringList{"c.ppm"});
    EXPECT_EQ(liveImages(), live);
  }
}

// With nothing queued there is no current image, so each view returns without a box or an image.
TEST_F(QuickViews, WithAnEmptyTreeEveryViewEndsSilently) {
  forms::frmMain& m = shownMain();
  const size_t live = liveImages();
  for (const NamedView& v : everyView()) {
    SCOPED_TRACE(v.what);
    v.run(m);
    EXPECT_TRUE(fakes().messageBox->shown.empty());
    EXPECT_EQ(m.FileListTreeView->nodeCount(), 0);
    EXPECT_EQ(liveImages(), live);
  }
}

// ------------------------------------------------------------ failures

TEST_F(QuickViews, AFailedServerCallQueuesNothingAndShowsTheBridgesErrorText) {
  // `emptyEntry` cases point the queued entry at an image with no pixels, so the server itself
  // fails; the band case keeps the real spectrum.
  struct Case {
    const char* what;
    bool emptyEntry;  // the entry's image is swapped for one without pixels
    View run;
    const char* reason;  // the server's, under the code's text
  };
  const Case cases[] = {
      {"histogram", true, [](forms::frmMain& m) { m.ShowHistogramImage(); }, "Empty image."},
      {"phase", true, [](forms::frmMain& m) { m.ShowFftPhase(); }, "Empty image."},
      // The extracted COMPLEX band does not assemble with black REAL bands.
      {"band of a spectrum", false, [](forms::frmMain& m) { m.ViewBand(1); }, "Band types differ."},
  };
  // The bridge's text for code 3 heads every box here, with the server's reason on the next line.
  const QString text = QString::fromStdString(ImagingOp().Get_Error_String(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    const int slot = queueAsFile(m, fftOf(colourImage()), "/x/a.elt");
    // Kept so the entry can be pointed back at its own image before the window closes.
    const int32_t queued = ImageQueue[slot].Image;
    const int32_t empty = c.emptyEntry ? emptyFft() : 0;
    if (c.emptyEntry) ImageQueue[slot].Image = empty;
    // Counted after emptyFft, so the stand-by image does not count against the view.
    const size_t live = liveImages();
    fakes().messageBox->shown.clear();
    c.run(m);
    // The box is the code's text, a newline, then the server's reason, e.g. text + "\nEmpty
    // image.".
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{text + "\n" + c.reason});
    EXPECT_EQ(listed(m), QStringList{"a.elt"});
    EXPECT_EQ(liveImages(), live);
    if (c.emptyEntry) {
      // The entry is restored and the pixel-less image deleted before closing, so the window frees
      // the image it queued.
      ImageQueue[slot].Image = queued;
      ImagingOp().Delete_Image(empty);
    }
    closeMain(true);
  }
}

// Every view copies the current image first; when that copy fails, each view shows only the
// bridge's text for code 1 and stops.
TEST_F(QuickViews, ACopyThatCannotBeMadeEndsEveryViewWithTheCopyErrorText) {
  forms::frmMain& m = shownMain();
  const int slot = queueAsFile(m, colourImage(), "/x/c.ppm");
  // The entry names an image the server does not hold.
  const int32_t real = ImageQueue[slot].Image;
  // Offset far beyond any handle the test has made, so the entry names an image the server does
  // not hold.
  ImageQueue[slot].Image = real + 100000;
  const QString text = QString::fromStdString(ImagingOp().Get_Error_String(1));
  const size_t live = liveImages();
  for (const NamedView& v : everyView()) {
    SCOPED_TRACE(v.what);
    v.run(m);
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{text});
    EXPECT_EQ(listed(m), QStringList{"c.ppm"});
    EXPECT_EQ(liveImages(), live);
    // Cleared so each view's box is checked alone.
    fakes().messageBox->shown.clear();
  }
  // Pointed back so the fixture's teardown frees the real image.
  ImageQueue[slot].Image = real;
}

// Runs every view on a spectrum and on a grey image, some working and some refused, then closes
// every viewer and checks that no view left an image behind.
TEST_F(QuickViews, NoViewLeavesAnImageBehindOnceItsViewersClose) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  // Counted before fftOf, so its grey source shows up as the single extra image at the end.
  const size_t start = liveImages();
  queueAsFile(m, fftOf(colourImage()), "/x/spectrum.elt");
  const size_t withSource = liveImages();
  for (const NamedView& v : everyView()) v.run(m);
  queueAsFile(m, grayImage(), "/x/g.pgm");
  for (const NamedView& v : everyView()) v.run(m);
  // More than the two sources are listed, so some views did queue results.
  ASSERT_GT(m.FileListTreeView->nodeCount(), 2);
  EXPECT_GT(liveImages(), withSource);
  // viewerAt can give null for a slot with no open viewer, which is skipped.
  for (size_t i = 0; i < Viewers.size(); ++i)
    if (forms::frmViewer* w = viewerAt(static_cast<int>(i))) w->close();
  // Lets the closes be handled before the images are counted.
  processEvents();
  // fftOf left its grey source behind; the views left nothing.
  EXPECT_EQ(liveImages(), start + 1);
}

// ------------------------------------------------------------ Lock Input

TEST_F(QuickViews, WithLockInputTheViewWorksOnTheSelectedNodeNotTheActiveViewer) {
  // With Lock Input ticked the views follow the tree's selection even when another viewer is
  // active.
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  const int32_t gray = grayImage();
  queueAsFile(m, gray, "/x/g.pgm");                     // slot 0, selected
  // Queued directly rather than through queueAsFile, so its viewer becomes active while the
  // selection stays on slot 0.
  m.AddImage2Queue(colourImage(), "/x/c.ppm", -1);      // slot 1, its viewer active
  ASSERT_EQ(m.Workspace->activeSubWindow(), viewerAt(1));
  ASSERT_EQ(m.GetCurrentImage(), gray);
  // A refusal proves the view looked at the grey image, not at the active colour one.
  m.ViewBand(0);  // of the grey image: refused
  EXPECT_EQ(fakes().messageBox->texts(), QStringList{"It is a single band image."});
  m.ShowHistogramImage();
  // The histogram is of g.pgm and takes slot 2, hence "g.pgm_hist2".
  EXPECT_EQ(listed(m), (QStringList{"g.pgm", "c.ppm", "g.pgm_hist2"}));
  EXPECT_EQ(m.GetCurrentImage(), gray);  // the selection did not move
  EXPECT_EQ(m.GetCurrentImageString(), "g.pgm");
}

// ------------------------------------------------------------ mesh toggle

TEST_F(QuickViews, TheMeshToggleActsOnTheViewerWhosePopupWasOpened) {
  // The Mesh item switches the overlay of the viewer that was right-clicked, not of the current
  // node's viewer.
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  queueAsFile(m, grayImage(), "/x/a.pgm");        // slot 0: the current node
  m.AddImage2Queue(grayImage(), "/x/b.pgm", -1);  // slot 1
  forms::frmViewer* current = viewerAt(0);
  forms::frmViewer* clicked = viewerAt(1);
  ASSERT_EQ(m.GetCurrentViewerIndex(), 0);

  struct Step {
    bool clickedBefore;
    bool markShown;   // the mark when the popup opens
    bool clickedAfter;
  };
  // Two rounds: the popup first shows the mark off and the choice turns the overlay on; then the
  // mark is on and the choice turns it off.
  const Step steps[] = {{false, false, true}, {true, true, false}};
  for (const Step& s : steps) {
    ASSERT_EQ(clicked->ShowMesh, s.clickedBefore);
    // A right-click in the viewer's picture opens the mnuShowMesh popup, whose Mesh mark shows
    // that viewer's state.
    rightClick(clicked->client(), QPoint(4, 4));
    ASSERT_TRUE(m.mnuShowMesh->isVisible());
    EXPECT_EQ(m.mnuMesh->isChecked(), s.markShown);
    ASSERT_TRUE(chooseMenuItem(m.mnuShowMesh, m.mnuMesh));
    EXPECT_EQ(m.mnuMesh->isChecked(), s.clickedAfter);
    EXPECT_EQ(clicked->ShowMesh, s.clickedAfter);
    // The current node's viewer is never touched in either round.
    EXPECT_FALSE(current->ShowMesh);
  }
}

// Triggering Mesh with no popup opened acts on the viewer of the current node (slot 0), not on the
// active one (slot 1).
TEST_F(QuickViews, AClickWithoutAPopupActsOnTheCurrentNodesViewer) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  queueAsFile(m, grayImage(), "/x/a.pgm");        // slot 0: the current node
  m.AddImage2Queue(grayImage(), "/x/b.pgm", -1);  // slot 1: active
  forms::frmViewer* current = viewerAt(0);
  forms::frmViewer* active = viewerAt(1);
  m.mnuMesh->trigger();
  EXPECT_TRUE(current->ShowMesh);
  EXPECT_TRUE(m.mnuMesh->isChecked());
  EXPECT_FALSE(active->ShowMesh);
}

// The press and release are sent by hand so the item can be chosen while the button is still held,
// with the selection moved in between.
TEST_F(QuickViews, ARightClickInAViewerThatIsNotCurrentSwitchesThatViewersMesh) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  queueAsFile(m, grayImage(), "/x/a.pgm");        // slot 0: the current node
  m.AddImage2Queue(grayImage(), "/x/b.pgm", -1);  // slot 1
  // Lets both viewers finish showing before one is activated by hand.
  processEvents();
  forms::frmViewer* current = viewerAt(0);
  forms::frmViewer* clicked = viewerAt(1);
  // The current node's viewer is made active, so the clicked viewer is neither current nor active.
  m.Workspace->setActiveSubWindow(current);
  // Its overlay starts on, so the choice must turn it off.
  clicked->ShowMesh = true;
  // Sends a right-button event to the viewer's picture at (4, 4), with the given buttons held.
  auto click = [&](QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(4, 4), QPointF(clicked->client()->mapToGlobal(QPoint(4, 4))),
                  Qt::RightButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(clicked->client(), &e);
  };
  click(QEvent::MouseButtonPress, Qt::RightButton);
  // The press opened the popup with the mark taken from the clicked viewer, which is on.
  EXPECT_TRUE(m.mnuMesh->isChecked());
  // Whatever node is current when the item is chosen, the clicked viewer's
  // overlay switches.
  m.FileListTreeView->selectNode(m.FileListTreeView->nodeByKey("a.pgm"));
  ASSERT_EQ(m.GetCurrentViewerIndex(), 0);
  ASSERT_TRUE(chooseMenuItem(m.mnuShowMesh, m.mnuMesh));
  click(QEvent::MouseButtonRelease, Qt::NoButton);
  // The clicked viewer's overlay went off and the current one stayed off, so the choice acted on
  // the clicked viewer only.
  EXPECT_FALSE(clicked->ShowMesh);
  EXPECT_FALSE(current->ShowMesh);
}

}  // namespace
