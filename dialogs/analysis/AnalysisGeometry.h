// The Geometry tab of the analysis dialog: crop, paste, resize, rotate,
// translate and zoom (codes 1 to 6).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QWidget>

namespace forms {

class frmAnalysis;

struct AnalysisGeometryControls {
  QWidget* Geometry = nullptr;  // the tab's frame
  QButtonGroup* geometryOptions = nullptr;
  QRadioButton *Crop = nullptr, *Paste = nullptr, *Resize = nullptr, *Rotate = nullptr,
               *Translate = nullptr, *Zoom = nullptr;
  // Crop: the names do not follow their meaning: Row_im is the column,
  // Col_im the row, Heitht_im the width, Width_im the height.
  QComboBox *Row_im = nullptr, *Col_im = nullptr, *Heitht_im = nullptr, *Width_im = nullptr;
  // Paste.
  QComboBox* Imlist1 = nullptr;
  QComboBox *col_paste = nullptr, *row_paste = nullptr;
  QCheckBox* Transparently = nullptr;
  // Resize: width, height, method.
  QComboBox *resize_col = nullptr, *resize_row = nullptr, *resize_method = nullptr;
  QComboBox* degree_rotate = nullptr;
  QComboBox *Right_translate = nullptr, *Down_translate = nullptr, *gray_translate = nullptr;
  QCheckBox* Wrap_translate = nullptr;
  // Zoom: location options, area (RowZoom column, ColZoom row, HeightZoom
  // width, WidthZoom height), factor and method.
  QButtonGroup* zoomLocations = nullptr;
  QRadioButton *UpperLeft = nullptr, *UpperRight = nullptr, *LowerLeft = nullptr,
               *LowerRight = nullptr, *AreaBegin = nullptr;
  QComboBox *RowZoom = nullptr, *ColZoom = nullptr, *HeightZoom = nullptr, *WidthZoom = nullptr;
  QComboBox *ZoomFact = nullptr, *Zoom_Method = nullptr;
  QLabel* Label8 = nullptr;  // "Use"
  // The tag of the option Zoom: the chosen location code "1"-"4" or "6".
  QString ZoomTag;
};

void buildGeometryTab(frmAnalysis& f);
// Fields to the current viewer's rectangle.
void SyncCropRegion(frmAnalysis& f);
void SyncZoomRegion(frmAnalysis& f);
// The current viewer's rectangle into the crop and zoom fields.
void transferRegion(frmAnalysis& f);

}  // namespace forms
