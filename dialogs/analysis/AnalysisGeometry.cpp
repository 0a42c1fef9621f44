/*
 * Builds the Geometry tab of the analysis dialog and runs its six operations on a run's working
 * image: crop, paste, resize, rotate, translate and zoom. buildGeometryTab creates the controls
 * and registers each operation with its reset values and a call that hands an AnalysisRun to one
 * of the routines below. The crop and zoom fields mirror the current viewer's region array:
 * syncRegion writes the fields' rectangle into the viewer, and transferRegion writes the viewer's
 * region back into both sets of fields. Crop and zoom use the viewer's outline, when it has one,
 * before the typed rectangle.
 */
#include "dialogs/analysis/AnalysisGeometry.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SharedRoutines.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "forms/MainWindowLink.h"
#include "forms/ViewerLink.h"

namespace forms {

using namespace analysis;

namespace {

// Choice lists for the tab's fields; kCorner also serves the paste corner, the translate slides
// and the translate fill grey value.
const QStringList kCorner = {"0", "8", "16", "32", "64", "128", "256"};
const QStringList kCropSize = {"8", "16", "32", "64", "100", "128", "256", "512"};
const QStringList kResize = {"8", "16", "32", "64", "128", "256", "512"};
const QStringList kMethods = {"zero order hold", "linear interpolation"};
const QStringList kDegrees = {"-180", "-150", "-135", "-120", "-90", "-60", "-45",
                              "-30",  "-10",  "-20",  "-10",  "10",  "20",  "30",
                              "45",   "60",   "90",   "120",  "135", "150", "180"};
const QStringList kZoomArea = {"0", "8", "16", "32", "64", "128", "256", "512"};
const QStringList kZoomFactors = {"0.5", "0.8", "1.2", "1.5", "2.0", "3.0", "4.0", "5.0"};

// The four fields as a rectangle xmin, ymin, xmax, ymax in 16-bit sums; an
// empty result when a text does not convert or a sum leaves 16 bits.
std::optional<std::array<int32_t, 4>> fieldRectangle(QComboBox* col, QComboBox* row,
                                                     QComboBox* width, QComboBox* height) {
  const auto c = common::tryInt16(col->currentText());
  const auto r = common::tryInt16(row->currentText());
  const auto w = common::tryInt16(width->currentText());
  const auto h = common::tryInt16(height->currentText());
  if (!c || !r || !w || !h) return std::nullopt;
  // The sums are taken in 32 bits so that, for example, col 32000 plus width 1000 gives 33000 and
  // is refused instead of wrapping. With col 8, row 16, width 100 and height 64 the result is {8,
  // 16, 108, 80}.
  const int32_t right = int32_t{*w} + *c, bottom = int32_t{*h} + *r;
  if (right < INT16_MIN || right > INT16_MAX || bottom < INT16_MIN || bottom > INT16_MAX)
    return std::nullopt;
  return std::array<int32_t, 4>{*c, *r, right, bottom};
}

// Pushes a field rectangle to the current viewer; an unconvertible field, an overflowing sum or no
// open viewer leaves the viewer's region as it was.
void syncRegion(QComboBox* col, QComboBox* row, QComboBox* width, QComboBox* height) {
  const auto rect = fieldRectangle(col, row, width, height);
  if (!rect) return;
  ViewerLink* v = mainWindow().currentViewer();
  if (!v) return;
  v->set_regionarray(*rect);
}

// The rectangle must lie inside an image of rows x cols.
bool insideImage(int32_t row, int32_t col, int32_t height, int32_t width, int32_t rows, int32_t cols) {
  // Widened to 64 bits so that row plus height cannot overflow. For rows 100, row 10 and height
  // 100 the sum is 110, so the rectangle is refused; a zero width or height is refused as well.
  const int64_t r = row, c = col, h = height, w = width;
  return r + h <= rows && c + w <= cols && r <= rows && c <= cols && w >= 1 && h >= 1 && r >= 0 &&
         c >= 0;
}

// The current viewer's outline, when it holds one of five elements or more.
std::vector<int32_t> outline() {
  ViewerLink* v = mainWindow().currentViewer();
  if (!v) return {};
  // Fewer than five values counts as no outline, so objectCrop always has at least four values
  // after skipping the first.
  std::vector<int32_t> o = v->returncoordinates();
  if (o.size() < 5) return {};
  return o;
}

int32_t objectCrop(int32_t image, const std::vector<int32_t>& o) {
  // The first element of the outline is not passed to Object_Crop; the rest goes as the object's
  // coordinates.
  return ImagingOp().Object_Crop(image, std::span<const int32_t>(o).subspan(1), 1, 0, 0, 0);
}

void crop(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const std::vector<int32_t> o = outline();
  // An outline in the viewer takes precedence, and the typed fields are then ignored.
  if (!o.empty()) {
    run.setResult(objectCrop(run.work, o));
    return;
  }
  // The field names are crossed: Row_im holds the column and Heitht_im the width, the same mapping
  // syncRegion and transferRegion use.
  const int32_t col = whole(f.Row_im), row = whole(f.Col_im);
  const int32_t width = whole(f.Heitht_im), height = whole(f.Width_im);
  const int32_t rows = op.GetNoOfRows_Image(run.work), cols = op.GetNoOfCols_Image(run.work);
  // Refused with kCheckParameters when the rectangle leaves the working image or has no area.
  if (!insideImage(row, col, height, width, rows, cols)) run.refuse(kCheckParameters);
  run.setResult(op.Crop(run.work, row, col, height, width));
}

// The chosen image is pasted into the current one (the working copy).
void paste(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const int32_t chosen = pickedImage(run.run, f.Imlist1);
  // The destination corner may equal the working image's size in either direction.
  if (whole(f.col_paste) > op.GetNoOfCols_Image(run.work) ||
      whole(f.row_paste) > op.GetNoOfRows_Image(run.work))
    run.refuse(kCheckParameters);
  // The whole chosen image, from its corner 0,0 with all its rows and columns, is pasted at the
  // typed row and column.
  const int32_t height = op.GetNoOfRows_Image(chosen), width = op.GetNoOfCols_Image(chosen);
  run.setResult(op.Copy_Paste(chosen, run.work, 0, 0, height, width,
                              whole(f.row_paste), whole(f.col_paste),
                              value(f.Transparently)));
}

void resize(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const int32_t R = op.GetNoOfRows_Image(run.work), C = op.GetNoOfCols_Image(run.work);
  const int16_t NR = whole16(f.resize_row), NC = whole16(f.resize_col);
  // The unchanged-size check comes before the size validity checks.
  if (NR == R && NC == C) run.refuse("The new size is the same as before, no action performed");
  if (R <= 0 || C <= 0) run.refuse("Invalid image size");
  if (NR <= 0 || NC <= 0) run.refuse("Invalid new size");
  // Row and column scale factors; m is the larger. With 256x256 resized to 512 rows and 384
  // columns, fr is 2, fc is 1.5 and m is 2.
  const double fr = static_cast<double>(NR) / R, fc = static_cast<double>(NC) / C;
  const double m = common::MaxOf(fr, fc);
  // List position 1 is linear interpolation, which scales each direction by its own factor in one
  // call, column factor first.
  if (common::listIndex(f.resize_method) == 1) {
    run.setResult(op.Bilinear_Interp1(run.work, static_cast<float>(fc), static_cast<float>(fr)));
    return;
  }
  // Zero order hold: when either factor enlarges, the image is first enlarged by the larger factor
  // in both directions (256x256 becomes 512x512 in the example), then, if the factors differ,
  // quantised down to the exact new size (512x384).
  if (m > 1) {
    const auto er = common::roundToInt32(m * R), ec = common::roundToInt32(m * C);
    // A product that does not fit in 32 bits is raised as an overflow error.
    if (!er || !ec) throw common::NumberTextError(common::NumberFailure::Overflow);
    const int32_t E = run.run.made(op.Enlarge(run.work, *er, *ec));
    if (fr == fc) run.setResult(E);
    else run.setResult(op.Spatial_Quant(E, NR, NC, 1));
    return;
  }
  // Both factors at most 1: the image is quantised straight to the new size.
  run.setResult(op.Spatial_Quant(run.work, NR, NC, 1));
}

void rotate(AnalysisRun& run) {
  run.setResult(ImagingOp().Rotate(run.work, single(run.form.degree_rotate)));
}

void translate(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const int32_t rows = op.GetNoOfRows_Image(run.work), cols = op.GetNoOfCols_Image(run.work);
  const int32_t down = whole(f.Down_translate), right = whole(f.Right_translate);
  // Grey value written into the vacated pixels when the image is not wrapped.
  const float grey = static_cast<float>(number(f.gray_translate));
  // The whole image, from 0,0 over all rows and columns, is moved by the typed slides.
  run.setResult(op.Translate(run.work, value(f.Wrap_translate), 0, 0, rows, cols, down, right, grey));
}

void zoom(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const auto factor = [&] { return single(f.ZoomFact); };
  // ZoomTag holds the tag of the last clicked location option, set by the handlers made in
  // buildGeometryTab.
  const int32_t code = whole(f.ZoomTag);
  const bool zeroOrderHold = common::listIndex(f.Zoom_Method) == 0;
  const bool area = f.AreaBegin->isChecked();
  // The location options share one button group, so quarter means a quadrant option is the one
  // chosen and not the area option.
  const bool quarter = !area && (f.UpperLeft->isChecked() || f.UpperRight->isChecked() ||
                                 f.LowerLeft->isChecked() || f.LowerRight->isChecked());
  // Quadrant zoom ignores any rectangle, passing -1 for all four coordinates; with linear
  // interpolation the quadrant is cut at factor 1 and then interpolated by the factor in both
  // directions.
  const auto zoomQuarter = [&] {
    if (zeroOrderHold) {
      run.setResult(op.Zoom(run.work, code, -1, -1, -1, -1, factor()));
    } else {
      const int32_t Q = run.run.made(op.Zoom(run.work, code, -1, -1, -1, -1, 1.0f));
      const float fz = factor();
      run.setResult(op.Bilinear_Interp1(Q, fz, fz));
    }
  };

  const std::vector<int32_t> o = outline();
  if (!o.empty()) {
    // With an outline and the area option, the object's bounding crop is zoomed as a whole: zero
    // order hold gets the rectangle 0, 0, its columns, its rows.
    if (area) {
      const int32_t K = run.run.made(objectCrop(run.work, o));
      const int32_t R = op.GetNoOfRows_Image(K), C = op.GetNoOfCols_Image(K);
      if (zeroOrderHold) {
        run.setResult(op.Zoom(K, code, 0, 0, C, R, factor()));
      } else {
        const float fz = factor();
        run.setResult(op.Bilinear_Interp1(K, fz, fz));
      }
      return;
    }
    if (quarter) {
      zoomQuarter();
      return;
    }
  }
  // Same crossed field names as crop: RowZoom holds the column and HeightZoom the width.
  const int32_t col = whole(f.RowZoom), row = whole(f.ColZoom);
  const int32_t width = whole(f.HeightZoom), height = whole(f.WidthZoom);
  // The factor is a decimal; the check takes its nearest whole number.
  const int32_t wholeFactor = common::roundedInt32(number(f.ZoomFact));
  const int32_t rows = op.GetNoOfRows_Image(run.work), cols = op.GetNoOfCols_Image(run.work);
  if (area) {
    // An area is zoomed by 0.01 at least, and by 10 at most as the factor's
    // nearest whole number has it (10.5 is 10).
    const double by = numberOf(f.ZoomFact, {.low = 0.01, .high = 10.5});
    // Only an area zoom is checked. A factor of 10.4 rounds to 10 and passes; 10.6 rounds to 11
    // and is refused.
    if (!insideImage(row, col, height, width, rows, cols) || wholeFactor > 10 || by < 0.01)
      run.refuse(kCheckParameters);
  }
  if (quarter) {
    zoomQuarter();
    return;
  }
  // Zero order hold zooms the typed rectangle in place; linear interpolation crops the rectangle
  // first and interpolates that.
  if (zeroOrderHold) {
    run.setResult(op.Zoom(run.work, code, col, row, width, height, factor()));
  } else {
    const int32_t K = run.run.made(op.Crop(run.work, row, col, height, width));
    const float fz = factor();
    run.setResult(op.Bilinear_Interp1(K, fz, fz));
  }
}

}  // namespace

void SyncCropRegion(frmAnalysis& f) { syncRegion(f.Row_im, f.Col_im, f.Heitht_im, f.Width_im); }

void SyncZoomRegion(frmAnalysis& f) {
  syncRegion(f.RowZoom, f.ColZoom, f.HeightZoom, f.WidthZoom);
}

// Copies the viewer's region into both the crop and the zoom fields, undoing the mapping of
// syncRegion: region {8, 16, 108, 80} gives column 8, row 16, width 100 and height 64.
void transferRegion(frmAnalysis& f) {
  ViewerLink* v = mainWindow().currentViewer();
  if (!v) return;
  const std::vector<int32_t> r = v->returnregionarray();
  if (r.size() < 4) return;
  const int32_t xmin = r[0], ymin = r[1], xmax = r[2], ymax = r[3];
  // A region with no extent in either direction leaves the fields untouched.
  if (xmax == xmin && ymax == ymin) return;
  const auto set = [](QComboBox* list, int32_t v) { common::setListText(list, QString::number(v)); };
  set(f.Row_im, xmin);
  set(f.RowZoom, xmin);
  set(f.Col_im, ymin);
  set(f.ColZoom, ymin);
  set(f.Heitht_im, xmax - xmin);
  set(f.HeightZoom, xmax - xmin);
  set(f.Width_im, ymax - ymin);
  set(f.WidthZoom, ymax - ymin);
}

void buildGeometryTab(frmAnalysis& f) {
  QWidget* g = f.Geometry;
  // Two groups, so choosing an operation and choosing a zoom location do not clear each other.
  f.geometryOptions = new QButtonGroup(g);
  f.zoomLocations = new QButtonGroup(g);

  // The remaining numbers of each control are its position and width on the tab.
  f.Crop = optionAt(g, f.geometryOptions, "Crop a subimage from the upper left corner at column", 120,
                    240, 4200);
  f.Row_im = paramListAt(g, recordList("Crop", "col_offset", kCorner), 4380, 240, 800);
  f.Label1[4] = labelAt(g, "and row", 5260, 270, 700);
  f.Col_im = paramListAt(g, recordList("Crop", "row_offset", kCorner), 6000, 240, 800);
  f.Label1[5] = labelAt(g, "with a width", 360, 630, 1100);
  f.Heitht_im = listAt(g, kCropSize, "100", 1500, 600, 800);
  f.Label1[6] = labelAt(g, "rows and height", 2380, 630, 1400);
  f.Width_im = listAt(g, kCropSize, "100", 3800, 600, 800);
  // Crop is the operation chosen when the tab opens, and Upper Left the zoom location.
  f.Crop->setChecked(true);

  f.Paste = optionAt(g, f.geometryOptions, "Paste", 120, 1080, 840);
  f.Imlist1 = listAt(g, {}, {}, 960, 1080, 6615, false);
  f.Label1[7] = labelAt(g, "with its upper left corner at column", 360, 1470, 2900);
  f.col_paste = paramListAt(g, recordList("Copy_Paste", "dest_c", kCorner), 3300, 1440, 800);
  f.Label1[8] = labelAt(g, "and row", 4180, 1470, 700);
  f.row_paste = paramListAt(g, recordList("Copy_Paste", "dest_r", kCorner), 4920, 1440, 800);
  f.Label1[9] = labelAt(g, "to the current image", 5800, 1470, 1600);
  f.Transparently = checkAt(g, "transparently", 360, 1800, 1500);

  f.Resize = optionAt(g, f.geometryOptions, "Resize image width", 120, 2280, 1900);
  f.resize_col = listAt(g, kResize, "256", 2040, 2280, 800);
  f.Label1[10] = labelAt(g, "and height", 2920, 2310, 900);
  f.resize_row = listAt(g, kResize, "256", 3840, 2280, 800);
  f.Label1[11] = labelAt(g, "with", 4720, 2310, 450);
  f.resize_method = listAt(g, kMethods, "zero order hold", 5220, 2280, 2300);

  f.Rotate = optionAt(g, f.geometryOptions, "Rotate an image clockwise by ", 120, 2760, 2800);
  f.degree_rotate = paramListAt(g, recordList("Rotate", "degrees", kDegrees), 2960, 2760, 900);
  f.Label1[12] = labelAt(g, "degrees", 3920, 2790, 800);

  f.Translate = optionAt(g, f.geometryOptions, "Translate an image", 120, 3240, 1900);
  f.Label1[1] = labelAt(g, "right", 2040, 3270, 500);
  f.Right_translate = paramListAt(g, recordList("Translate", "x_slide", kCorner), 2560, 3240, 800);
  f.Label1[64] = labelAt(g, "pixels and down", 3420, 3270, 1300);
  f.Down_translate = paramListAt(g, recordList("Translate", "y_slide", kCorner), 4740, 3240, 800);
  f.Label1[2] = labelAt(g, "pixels", 5600, 3270, 600);
  f.Label1[14] = labelAt(g, "Move the image ", 360, 3630, 1300);
  f.Wrap_translate =
      checkAt(g, "Wrap the image around the edge or fill with gray value of", 1680, 3600, 4900, true);
  f.gray_translate = paramListAt(g, recordList("Translate", "fill_out", kCorner), 6600, 3600, 800);

  f.Zoom = optionAt(g, f.geometryOptions, "Zoom", 120, 4080, 900);
  f.UpperLeft = optionAt(g, f.zoomLocations, "Upper Left", 1080, 4080, 1300);
  f.UpperRight = optionAt(g, f.zoomLocations, "Upper Right", 2400, 4080, 1300);
  f.LowerLeft = optionAt(g, f.zoomLocations, "Lower Left", 3720, 4080, 1300);
  f.LowerRight = optionAt(g, f.zoomLocations, "Lower Right", 5040, 4080, 1300);
  f.UpperLeft->setChecked(true);
  f.AreaBegin = optionAt(g, f.zoomLocations, "Area Beginning from Col", 1080, 4440, 2300);
  f.RowZoom = paramListAt(g, recordList("Zoom", "X", kZoomArea), 3400, 4440, 800);
  f.Label1[13] = labelAt(g, "Row", 4260, 4470, 450);
  f.ColZoom = paramListAt(g, recordList("Zoom", "Y", kZoomArea), 4740, 4440, 800);
  f.Label1[15] = labelAt(g, "with a Width of ", 1080, 4830, 1300);
  f.HeightZoom = listAt(g, kZoomArea, "64", 2400, 4800, 800);
  f.Label1[16] = labelAt(g, "and Height of", 3260, 4830, 1100);
  f.WidthZoom = listAt(g, kZoomArea, "64", 4380, 4800, 800);
  f.Label1[17] = labelAt(g, "pixels.", 5240, 4830, 700);
  f.Label1[18] = labelAt(g, "By", 1080, 5190, 300);
  f.ZoomFact = paramListAt(g, recordList("Zoom", "temp_factor", kZoomFactors), 1400, 5160, 800);
  f.Label8 = labelAt(g, "Use", 2300, 5190, 400);
  f.Zoom_Method = listAt(g, kMethods, {}, 2740, 5160, 2300);

  const std::pair<QRadioButton*, const char*> tags[] = {{f.UpperLeft, "1"},  {f.UpperRight, "2"},
                                                        {f.LowerLeft, "3"},  {f.LowerRight, "4"},
                                                        {f.AreaBegin, "6"}};
  // Each location option writes its tag into ZoomTag when clicked; tag is copied into the capture
  // by name, since a structured binding cannot be captured directly before C++20.
  for (auto [option, tag] : tags)
    common::onOptionClick(option, [&f, tag = tag] { f.ZoomTag = QString::fromLatin1(tag); });
  // Picking or editing any crop field pushes the whole crop rectangle to the current viewer; the
  // zoom fields below do the same with theirs.
  for (QComboBox* field : {f.Row_im, f.Col_im, f.Heitht_im, f.Width_im}) {
    common::onListClick(field, [&f] { SyncCropRegion(f); });
    common::onListChange(field, [&f] { SyncCropRegion(f); });
  }
  for (QComboBox* field : {f.RowZoom, f.ColZoom, f.HeightZoom, f.WidthZoom}) {
    common::onListClick(field, [&f] { SyncZoomRegion(f); });
    common::onListChange(field, [&f] { SyncZoomRegion(f); });
  }
  f.connectImageList(f.Imlist1);

  // Passed to the reset of the Crop option.
  const auto always = common::Notify::Always;
  // The sizes of the crop and the zoomed area are the dialog's own.
  f.Operations.add({.code = AnalysisOp::Crop, .result = "crop", .panel = 1, .option = f.Crop,
                    .resets = {resetOption(f.Crop, always), atDefault(f.Row_im), atDefault(f.Col_im),
                               at(f.Heitht_im, 4), at(f.Width_im, 4)},
                    .call = analysisCall(f, crop)});
  // Each operation names its result, its panel, the option that selects it, the field values it
  // resets and the routine run on the working image.
  f.Operations.add({.code = AnalysisOp::Paste, .result = "copy", .panel = 1, .option = f.Paste,
                    .resets = {atDefault(f.col_paste), atDefault(f.row_paste), resetChecked(f.Transparently, false)},
                    .call = analysisCall(f, paste)});
  f.Operations.add({.code = AnalysisOp::Resize, .result = "resize", .panel = 1, .option = f.Resize,
                    .resets = {at(f.resize_col, 5), at(f.resize_row, 5), at(f.resize_method, 0)},
                    .call = analysisCall(f, resize)});
  f.Operations.add({.code = AnalysisOp::Rotate, .result = "rotate", .panel = 1, .option = f.Rotate,
                    .resets = {atDefault(f.degree_rotate)},
                    .call = analysisCall(f, rotate)});
  f.Operations.add({.code = AnalysisOp::Translate, .result = "translate", .panel = 1, .option = f.Translate,
                    .resets = {atDefault(f.Right_translate), atDefault(f.Down_translate),
                               resetChecked(f.Wrap_translate, true), atDefault(f.gray_translate)},
                    .call = analysisCall(f, translate)});
  f.Operations.add({.code = AnalysisOp::Zoom, .result = "zoom", .panel = 1, .option = f.Zoom,
                    .resets = {atDefault(f.RowZoom), atDefault(f.ColZoom), atDefault(f.ZoomFact), at(f.HeightZoom, 1),
                               at(f.WidthZoom, 4), at(f.Zoom_Method, 0)},
                    .call = analysisCall(f, zoom)});
}

}  // namespace forms
