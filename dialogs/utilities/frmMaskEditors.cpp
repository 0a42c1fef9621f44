/*
 * Builds the four convolution-mask editors on one shared frame. MaskEditor makes 121 hidden cells,
 * 11 row labels, 11 column labels, OK and Cancel, then lays out a rows x cols window in twips,
 * widening the cells to fit the widest value shown. Each editor keeps its mask in a function-local
 * static state object, so the values outlive every unloading of the window. A cell's edit reaches
 * that state when the cell loses focus (Specify Blur, Specify Filter) or on every text change
 * (Difference and Laplacian, wired by setUpWholeNumberEditor). Show_Matrix sets the sizes that OK
 * later reads; OK passes the mask to a callback (Specify Blur) or to the Utilities dialog through
 * handOver.
 */
#include "dialogs/utilities/frmMaskEditors.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/DialogControls.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

namespace {

// Height in twips of a cell and of each label row; widths vary and live in cellW.
constexpr int kCellH = 375;

// A cell's text as a 16-bit whole number; 0 when it is none.
double wholeOrZero(const QString& text) {
  // Any text tryInt16 rejects stores 0, so an empty or unreadable cell counts as a zero weight;
  // refuseCellsNotWhole is what stops OK on such text.
  const auto v = common::tryInt16(text);
  return v ? static_cast<double>(*v) : 0.0;
}

}  // namespace

// ---------------------------------------------------------------- common frame

MaskEditor::MaskEditor(const QString& formName, const QString& caption, const QString& cellPrefix,
                       const QString& labelPrefix)
    : FormBase(formName) {
  setWindowTitle(caption);
  // A sub-window with a title bar and a close button only; no minimise or maximise hints are set.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  body_ = new QWidget;
  setWidget(body_);
  // All 11 x 11 cells exist from the start, hidden and unplaced; layCells later places and shows
  // the first rows x cols of them, row by row.
  for (int k = 0; k < 121; ++k) {
    QLineEdit* c = named(boxAt(body_, "1", 0, 0, 0), cellPrefix + QString::number(k));
    c->setAlignment(Qt::AlignCenter);
    // The filter reports each focus loss to cellLeft and turns a double-click into select-all.
    c->installEventFilter(this);
    c->setVisible(false);
    Cells[static_cast<size_t>(k)] = c;
  }
  for (int k = 0; k < 11; ++k) {
    // Created at 0,0; layGrid or an editor's Show_Matrix places them. Label k reads k + 1.
    QLabel* col = named(labelAt(body_, QString::number(k + 1), 0, 0, cellW, kCellH),
                        labelPrefix + "Caption1_" + QString::number(k));
    col->setAlignment(Qt::AlignCenter);
    ColumnLabels[static_cast<size_t>(k)] = col;
    QLabel* row = named(labelAt(body_, QString::number(k + 1), 0, 0, cellW, kCellH),
                        labelPrefix + "Caption2_" + QString::number(k));
    row->setAlignment(Qt::AlignCenter);
    RowLabels[static_cast<size_t>(k)] = row;
  }
  LabelMask = labelAt(body_, "Mask", 0, 0, cellW, kCellH);
  LabelMask->setAlignment(Qt::AlignCenter);
  OK = buttonAt(body_, "OK", 0, 0, 855);
  Cancel = buttonAt(body_, "Cancel", 0, 0, 855);
  OK->setAutoDefault(false);
  Cancel->setAutoDefault(false);
  // Cancel only unloads. Nothing is handed over, but edits already stored in the state object stay
  // there.
  connect(Cancel, &QPushButton::clicked, this, [this] { Unload(); });
}

QString MaskEditor::cellText(double v) const {
  // Whole-number editors use the shortest form; the others always show four decimals.
  return wholeCells ? common::qFormatShortest(v) : common::qFormatFixed(v, 4);
}

QCheckBox* MaskEditor::setUpWholeNumberEditor(std::array<double, 122>& values, const QString& keep,
                                              std::function<void()> kept, std::function<void()> ok) {
  // Set before any cell text is written, so every later cellText call uses the whole-number form.
  wholeCells = true;
  QCheckBox* box = checkAt(body_, keep, 0, 0, 0);
  place(LabelMask, 480, 360, cellW, kCellH);
  common::onToggle(box, std::move(kept));
  // A cell keeps what is typed, a point included; OK takes the mask only
  // when every cell shown holds a whole number (an empty cell is 0).
  connect(OK, &QPushButton::clicked, this, [this, ok = std::move(ok)] {
    // A refused cell keeps the editor open with that cell focused, and ok() does not run.
    if (refuseCellsNotWhole()) return;
    ok();
  });
  for (size_t k = 0; k < Cells.size(); ++k)
    connect(Cells[k], &QLineEdit::textChanged, this, [this, &values, k] { values[k] = wholeOrZero(Cells[k]->text()); });
  return box;
}

bool MaskEditor::refuseCellsNotWhole() {
  // The grid's columns: the cells shown on its first row.
  const int cols = static_cast<int>(std::count_if(Cells.begin(), Cells.end(), [this](const QLineEdit* c) {
    return !c->isHidden() && c->y() == Cells[0]->y();
  }));
  for (QLineEdit* c : Cells) {
    // Hidden cells are skipped, and so are empty ones, which store 0.
    if (!c->isVisible() || c->text().trimmed().isEmpty()) continue;
    common::NumberFailure failure = common::NumberFailure::None;
    const auto v = common::tryDouble(c->text());
    // A fraction or a non-number is a type mismatch, and a whole number beyond 16 bits is an
    // overflow: "2.5" gives the first, "40000" the second.
    if (!v || *v != std::floor(*v))
      failure = common::NumberFailure::TypeMismatch;
    else if (!common::tryInt16(c->text()))
      failure = common::NumberFailure::Overflow;
    if (failure == common::NumberFailure::None) continue;
    const FailureTexts& texts = frmUtilities::applyTexts();
    const int k = static_cast<int>(std::find(Cells.begin(), Cells.end(), c) - Cells.begin());
    // Cells are row-major with a stride of cols, so index 7 in a 5-column grid reads "Row 2,
    // column 3". The max(cols, 1) avoids a division by zero when no cell shows on the first row.
    const QString cell = QStringLiteral("Row %1, column %2").arg(k / std::max(cols, 1) + 1).arg(k % std::max(cols, 1) + 1);
    platform::msgBox(texts.errorPrefix + common::failureText(failure) + QLatin1Char('\n') +
                         common::reasonSentence(fieldTakes({cell}, NumberKind::Whole16)),
                     platform::MsgButtons::OK, platform::MsgIcon::None, texts.title, this);
    // Only the first failing cell is reported per press of OK.
    c->setFocus();
    c->selectAll();
    return true;
  }
  return false;
}

void MaskEditor::layGrid(int rows, int cols) {
  // Width covers a label column plus cols cells. Height covers a label row, the cell rows and a
  // button row. Rows = cols = 3 at cellW 495 gives 2080 x 2290 twips.
  const int winW = cellW * (cols + 1) + 100, winH = kCellH * (rows + 2) + 405 + 10;
  setWindowTwips(winW, winH);
  place(LabelMask, 0, 0, cellW, kCellH);
  for (int k = 0; k < 11; ++k) {
    place(ColumnLabels[static_cast<size_t>(k)], cellW * (k + 1), 0, cellW, kCellH);
    // Labels beyond the grid are hidden, so shrinking from 11 to 3 leaves no stale numbers.
    ColumnLabels[static_cast<size_t>(k)]->setVisible(k < cols);
    place(RowLabels[static_cast<size_t>(k)], 0, kCellH * (k + 1), cellW, kCellH);
    RowLabels[static_cast<size_t>(k)]->setVisible(k < rows);
  }
  // Cells start one label in from the top-left corner.
  layCells(rows, cols, cellW, kCellH);
  place(Cancel, 0, kCellH * (rows + 1), 855, 375);
  // OK is right-aligned 100 twips in from the window's edge.
  place(OK, winW - 975 - 100, kCellH * (rows + 1), 975, 375);
}

void MaskEditor::setWindowTwips(int width, int height) {
  windowTwips = QSize(width, height);
  // The body gets a fixed pixel size from the twips, and adjustSize then fits the frame around it.
  body_->setFixedSize(platform::formSize(width, height));
  adjustSize();
  if (isVisible()) keepInsideWorkspace();
}

void MaskEditor::fitCellsTo(std::span<const double> values) {
  // Cells[0] is measured for all cells, since every cell is made the same way.
  QLineEdit* probe = Cells[0];
  QStyleOptionFrame opt;
  opt.initFrom(probe);
  const int frame = probe->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, probe);
  int widest = 0;
  for (double v : values) widest = std::max(widest, probe->fontMetrics().horizontalAdvance(cellText(v)));
  // The text, a text box's 2 px margins on either side and its frame; a
  // pixel more to cover the rounding back to twips.
  cellW = std::max(495, platform::formTwipsX(widest + 2 * 2 + 2 * frame + 1) + 15);
}

void MaskEditor::layCells(int rows, int cols, int left0, int top0) {
  // Hiding all cells first clears those left over from a larger grid.
  for (int k = 0; k < 121; ++k) Cells[static_cast<size_t>(k)]->setVisible(false);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      // With a stride of cols, a mask's values row by row map in order onto Cells[0 .. rows*cols -
      // 1].
      QLineEdit* c = Cells[static_cast<size_t>(i * cols + j)];
      place(c, left0 + cellW * j, top0 + kCellH * i, cellW, kCellH);
      c->setVisible(true);
    }
  }
}

bool MaskEditor::eventFilter(QObject* watched, QEvent* event) {
  auto* cell = qobject_cast<QLineEdit*>(watched);
  if (cell) {
    const auto it = std::find(Cells.begin(), Cells.end(), cell);
    if (it != Cells.end()) {
      const int k = static_cast<int>(it - Cells.begin());
      // Focus loss is where Specify Blur and Specify Filter store a cell; the base cellLeft is
      // empty, so the whole-number editors ignore it.
      if (event->type() == QEvent::FocusOut) cellLeft(k);
      if (event->type() == QEvent::MouseButtonDblClick) {
        cell->selectAll();
        // Consumed, so the line edit's own double-click handling does not run after select-all.
        return true;
      }
    }
  }
  // Other objects' events, and other events of cells, go on to FormBase.
  return FormBase::eventFilter(watched, event);
}

void MaskEditor::leaveEditedCell() {
  // Called before a Show_Matrix or a reset changes which mask is current, so a pending edit lands
  // in the mask it was typed into.
  for (QLineEdit* c : Cells)
    if (c->hasFocus()) c->clearFocus();  // its focus loss stores it, for the mask shown now
}

void MaskEditor::handOver(int32_t side, std::span<const double> values) {
  ::frmUtilities().SpecifyFilter(side, side, values);
  auto* utilities = loadedForm<frmUtilities>();
  // The dialog re-runs only when it is loaded and either the editor was opened for no particular
  // operation or that operation is still chosen. A mask opened for one row therefore never runs
  // another.
  if (utilities && (openedFor == UtilitiesOp::None || utilities->Operations.chosen<UtilitiesOp>() == openedFor))
    utilities->OK_Click();
  // Unload comes last, after values has been read.
  Unload();
}

// ---------------------------------------------------------------- Specify Blur

SpecifyBlurState& SpecifyBlurState::instance() {
  // One state per process, made on first use; it survives every load of the form.
  static SpecifyBlurState s;
  return s;
}

frmSpecifyBlur::frmSpecifyBlur(LoadKey)
    : MaskEditor("frmSpecifyBlur", "Specify Blur", "TextSpecifyBlur", "LabelSpecifyBlur") {
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
}

void frmSpecifyBlur::Show_Matrix(int32_t height, int32_t width, std::span<const double> matrix,
                                 MaskHandBack handBack) {
  // Stores the focused cell's edit into the mask being replaced, before its state is overwritten.
  leaveEditedCell();
  auto& s = SpecifyBlurState::instance();
  // Sizes are stored unclamped; OK clamps their product to 121.
  s.MatrixHeight = height;
  s.MatrixWidth = width;
  s.handBack = std::move(handBack);
  // Only 0..11 rows and columns can show, so 15 x 4 shows as 11 x 4.
  const int h = std::clamp(height, 0, 11), w = std::clamp(width, 0, 11);
  fitCellsTo(matrix.first(std::min<size_t>(matrix.size(), static_cast<size_t>(h * w))));
  layGrid(h, w);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const size_t n = static_cast<size_t>(i * w + j);
      // A matrix shorter than height x width fills the rest with 0, and that 0 is stored too.
      const double v = n < matrix.size() ? matrix[n] : 0.0;
      Cells[n]->setText(cellText(v));
      s.MatrixValues[n] = v;
    }
  }
  BringToTop();
}

void frmSpecifyBlur::cellLeft(int k) {
  // Non-numeric text stores 0, while fractions are kept, unlike in the whole-number editors.
  const auto v = common::tryDouble(Cells[static_cast<size_t>(k)]->text());
  SpecifyBlurState::instance().MatrixValues[static_cast<size_t>(k)] = v ? *v : 0.0;
}

void frmSpecifyBlur::OK_Click() {
  // The cell being edited may not have reported its focus loss yet.
  for (int k = 0; k < 121; ++k)
    if (Cells[static_cast<size_t>(k)]->hasFocus()) cellLeft(k);
  auto& s = SpecifyBlurState::instance();
  std::array<double, 122> values{};
  // The product is formed in 64 bits before clamping. Negative sizes copy nothing; 11 x 11 copies
  // 121 values and leaves values[121] at 0.
  const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(s.MatrixHeight) * s.MatrixWidth, 0, 121);
  std::copy_n(s.MatrixValues.begin(), n, values.begin());
  // Called through a copy, so the function stays alive even if the callback reopens the editor and
  // replaces s.handBack.
  MaskHandBack back = s.handBack;
  if (back) back(s.MatrixHeight, s.MatrixWidth, values);
  // Unload runs whether or not a handBack was given.
  Unload();
}

// ---------------------------------------------------------------- Specify Filter

SpecifyFilterPresets& SpecifyFilterPresets::instance() {
  // One heap object made on first use, with Form_Initialize run so the presets exist before any
  // editor reads them.
  static SpecifyFilterPresets* s = [] {
    auto* p = new SpecifyFilterPresets;
    p->Form_Initialize();
    return p;
  }();
  return *s;
}

void SpecifyFilterPresets::Form_Initialize() {
  // z = 0..4 gives sides 3, 5, 7, 9 and 11, which matches sizeIndex (side 3 gives 0, side 11 gives
  // 4).
  for (int z = 0; z < 5; ++z) {
    const int n = 2 * z + 3;
    const int c = (n - 1) / 2;
    const int g = n / 2;
    // For side 3: g = 1 and the denominator is 2 ln 2, so sigma squared is about 0.72 and k = ln
    // 2, about 0.69.
    const double sigma = std::sqrt(g * g / ((n - 3) * std::log(3.0) + 2 * std::log(2.0)));
    const double k = 0.5 / sigma / sigma;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const size_t cell = static_cast<size_t>(n * i + j);
        const bool centre = i == c && j == c;
        const double n2 = static_cast<double>(n * n);
        // By kind index: 0 is all ones; 1 has n squared at the centre and -1 around it; 2 has n
        // squared at the centre and 1 around it; 3 is a Gaussian scaled so its centre is n
        // squared.
        PresetMasks[z][0][cell] = 1;
        PresetMasks[z][1][cell] = centre ? n2 : -1;
        PresetMasks[z][2][cell] = centre ? n2 : 1;
        // For side 3 this gives a centre of 9, edge neighbours of 9 x 0.5 = 4.5 and corners of 9 x
        // 0.25 = 2.25.
        PresetMasks[z][3][cell] = n2 * std::exp(-((j - c) * (j - c) + (i - c) * (i - c)) * k);
      }
    }
  }
}

frmSpecifyFilter::frmSpecifyFilter(LoadKey)
    : MaskEditor("frmSpecifyFilter", "Specify Filter", "TextSpecifyFilter", "LabelSpecifyFilter") {
  // Left at 0,0, the grid's top-left corner, where layGrid places no cell.
  Default = buttonAt(body_, "RESET", 0, 0, cellW, kCellH);
  Default->setAutoDefault(false);
  QFont small = Default->font();
  small.setPointSizeF(6.17);
  Default->setFont(small);
  // The button takes the grid's corner, where the other editors say "Mask".
  LabelMask->hide();
  connect(Default, &QPushButton::clicked, this, [this] { Default_Click(); });
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
}

void frmSpecifyFilter::Show_Matrix(int32_t filter_type, int32_t filter_size) {
  leaveEditedCell();
  auto& p = SpecifyFilterPresets::instance();
  p.CurrentFilterType = filter_type;
  p.CurrentFilterSize = filter_size;
  const int z = SpecifyFilterPresets::sizeIndex(filter_size);
  // An unknown size or kind is still recorded, but nothing is redrawn and the window keeps its
  // previous grid.
  if (z < 0 || z > 4 || filter_type < 0 || filter_type > 3) return;
  const int n = filter_size;
  // Past the check, n is odd from 3 to 11, so n*n fits in a 122-slot preset.
  fitCellsTo(std::span<const double>(p.PresetMasks[z][filter_type]).first(static_cast<size_t>(n * n)));
  layGrid(n, n);
  Default->raise();
  for (int k = 0; k < n * n; ++k)
    Cells[static_cast<size_t>(k)]->setText(cellText(p.PresetMasks[z][filter_type][static_cast<size_t>(k)]));
  BringToTop();
}

void frmSpecifyFilter::cellLeft(int k) {
  auto& p = SpecifyFilterPresets::instance();
  const int z = SpecifyFilterPresets::sizeIndex(p.CurrentFilterSize);
  // Same validity test as Show_Matrix; while the current preset is invalid, an edit is dropped.
  if (z < 0 || z > 4 || p.CurrentFilterType < 0 || p.CurrentFilterType > 3) return;
  const auto v = common::tryDouble(Cells[static_cast<size_t>(k)]->text());
  // Edits go into the preset itself, so they reappear whenever this kind and size are shown again,
  // until RESET.
  p.PresetMasks[z][p.CurrentFilterType][static_cast<size_t>(k)] = v ? *v : 0.0;
}

void frmSpecifyFilter::Default_Click() {
  // The edit is stored before the rebuild. Done after it, Show_Matrix's own leaveEditedCell would
  // write the old text into the rebuilt preset.
  leaveEditedCell();
  auto& p = SpecifyFilterPresets::instance();
  // Rebuilds every size and kind, not only the one shown.
  p.Form_Initialize();
  Show_Matrix(p.CurrentFilterType, p.CurrentFilterSize);
}

void frmSpecifyFilter::OK_Click() {
  for (int k = 0; k < 121; ++k)
    if (Cells[static_cast<size_t>(k)]->hasFocus()) cellLeft(k);
  auto& p = SpecifyFilterPresets::instance();
  const int n = p.CurrentFilterSize;
  const int z = SpecifyFilterPresets::sizeIndex(n);
  std::array<double, 122> values{};
  // An invalid preset hands over zeros with its recorded side.
  if (z >= 0 && z <= 4 && p.CurrentFilterType >= 0 && p.CurrentFilterType <= 3)
    std::copy_n(p.PresetMasks[z][p.CurrentFilterType].begin(), n * n, values.begin());
  handOver(n, values);
}

// ---------------------------------------------------------------- Difference Filter

EmbossFilterState& EmbossFilterState::instance() {
  static EmbossFilterState s;
  return s;
}

frmEmbossFilter::frmEmbossFilter(LoadKey)
    : MaskEditor("frmEmbossFilter", "Difference Filter", "TextEmbossFilter", "LabelEmbossFilter") {
  static const char* const arrows[8] = {"\u2193", "\u2198", "\u2192", "\u2197",
                                        "\u2191", "\u2196", "\u2190", "\u2199"};
  for (int k = 0; k < 8; ++k) {
    QPushButton* b = named(buttonAt(body_, QString::fromUtf8(arrows[k]), 0, 0, cellW, kCellH),
                           QStringLiteral("Direction%1").arg(k));
    b->setAutoDefault(false);
    b->setStyleSheet("background: white;");
    Direction[static_cast<size_t>(k)] = b;
    connect(b, &QPushButton::clicked, this,
            [this, k] { Show_Matrix(EmbossFilterState::instance().EmbossFilterSize, static_cast<int16_t>(k)); });
  }
  // The mask is applied in whole numbers: the cells show and take no others.
  CheckEmbossKeep = setUpWholeNumberEditor(EmbossFilterState::instance().MatrixValues, "Keep the Original Image",
                                           [this] { CheckEmbossKeep_Click(); }, [this] { OK_Click(); });
}

// Clears only the values; the size stays.
void frmEmbossFilter::Clear_Matrix() { EmbossFilterState::instance().MatrixValues.fill(0); }

void frmEmbossFilter::Show_Matrix(int32_t filter_size, int16_t Index) {
  auto& s = EmbossFilterState::instance();
  s.EmbossFilterSize = filter_size;
  // The size is kept unclamped but drawn clamped to 1..11.
  const int n = std::clamp(filter_size, 1, 11);
  const int c = n / 2;
  // q places the side arrows. For n = 3, q = 0 sets them level with the centre row (375q + 1125)
  // and the centre column (cellW(q + 3)).
  const int q = (n + 1) / 2 - 2;
  // The centre carries 1 when the original image is kept, else 0.
  const double v = CheckEmbossKeep->isChecked() ? 1.0 : 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s.MatrixValues[static_cast<size_t>(i * n + j)] = 0;
  for (int t = 0; t < n; ++t) {
    int r = 0, col = 0;
    double before = 1, after = -1;
    // Indexes 0-2 put +1 before the centre and -1 after it along the column, the diagonal and the
    // row. Index 3 is the anti-diagonal with the signs swapped, and 4-6 are 0-2 with the signs
    // swapped. Index 7, and any other, is the anti-diagonal with +1 before. For n = 3 and Index 0,
    // cells 1, 4 and 7 get 1, v and -1.
    switch (Index) {
      case 0: r = t, col = c; break;
      case 1: r = t, col = t; break;
      case 2: r = c, col = t; break;
      case 3: r = t, col = n - 1 - t, before = -1, after = 1; break;
      case 4: r = t, col = c, before = -1, after = 1; break;
      case 5: r = t, col = t, before = -1, after = 1; break;
      case 6: r = c, col = t, before = -1, after = 1; break;
      default: r = t, col = n - 1 - t; break;
    }
    s.MatrixValues[static_cast<size_t>(r * n + col)] = t < c ? before : (t > c ? after : v);
  }
  // A snapshot, because each setText below fires the change handler that rewrites MatrixValues
  // from the cell's text.
  const std::array<double, 122> shown = s.MatrixValues;
  fitCellsTo(std::span<const double>(shown).first(static_cast<size_t>(n * n)));

  // Columns: the arrows, the row labels, the cells, a gap, the arrows.
  const int winW = cellW * (n + 4) + 300, winH = kCellH * (n + 5) + 405 + 10;
  setWindowTwips(winW, winH);
  for (int k = 0; k < 11; ++k) {
    // Compared with layGrid, everything shifts one column right and one row down, leaving the
    // outer ring for the arrows.
    place(ColumnLabels[static_cast<size_t>(k)], cellW * (k + 2), 375, cellW, kCellH);
    ColumnLabels[static_cast<size_t>(k)]->setVisible(k < n);
    place(RowLabels[static_cast<size_t>(k)], cellW, kCellH * k + 750, cellW, kCellH);
    RowLabels[static_cast<size_t>(k)]->setVisible(k < n);
  }
  layCells(n, n, 2 * cellW, 750);
  // Arrows go around the grid: 0 top centre, 1 top left, 2 left centre, 3 bottom left, 4 bottom
  // centre, 5 bottom right, 6 right centre, 7 top right.
  const int places[8][2] = {{cellW * (q + 3), 0},
                            {0, 0},
                            {0, kCellH * q + 1125},
                            {0, kCellH * n + 1125},
                            {cellW * (q + 3), kCellH * n + 1125},
                            {cellW * (n + 3), kCellH * n + 1125},
                            {cellW * (n + 3), kCellH * q + 1125},
                            {cellW * (n + 3), 0}};
  for (int k = 0; k < 8; ++k)
    place(Direction[static_cast<size_t>(k)], places[k][0], places[k][1], cellW, kCellH);
  place(Cancel, 0, kCellH * n + 1500, 735, 375);
  place(CheckEmbossKeep, (kCellH * n + 1500) / 2 - 450, kCellH * n + 1500, 2055, 375);
  place(OK, winW - 975, kCellH * n + 1500, 855, 375);

  // The texts; each write is a change of the cell and stores its whole value.
  for (int k = 0; k < n * n; ++k) Cells[static_cast<size_t>(k)]->setText(cellText(shown[static_cast<size_t>(k)]));
  BringToTop();
}

void frmEmbossFilter::CheckEmbossKeep_Click() {
  auto& s = EmbossFilterState::instance();
  const int n = s.EmbossFilterSize;
  // n*n/2 is rounded to a cell index, and the step is skipped outside 0..120.
  const auto e = common::roundToInt32(n * n / 2.0);
  if (!e || *e < 0 || *e > 120) return;
  const bool on = CheckEmbossKeep->isChecked();
  s.MatrixValues[static_cast<size_t>(*e)] = on ? 1 : 0;
  // Only this one cell changes and the direction line stays; setText also stores the value through
  // the change handler.
  Cells[static_cast<size_t>(*e)]->setText(on ? "1" : "0");
}

void frmEmbossFilter::OK_Click() {
  auto& s = EmbossFilterState::instance();
  const std::array<double, 122> values = s.MatrixValues;
  // Hands over the stored size unclamped, with a copy of the values.
  handOver(s.EmbossFilterSize, values);
}

// ---------------------------------------------------------------- Laplacian Filter

LaplacianFilterState& LaplacianFilterState::instance() {
  static LaplacianFilterState s;
  return s;
}

frmLaplacianFilter::frmLaplacianFilter(LoadKey)
    : MaskEditor("frmLaplacianFilter", "Laplacian Filter", "TextLaplacianFilter", "LabelLaplacianFilter") {
  // The same whole-number set-up as the Difference Filter; this editor is always 3 x 3.
  CheckLaplacianKeep = setUpWholeNumberEditor(LaplacianFilterState::instance().MatrixValues, "Keep the Original Iimage",
                                              [this] { CheckLaplacianKeep_Click(); }, [this] { OK_Click(); });
}

void frmLaplacianFilter::Clear_Matrix() {
  auto& s = LaplacianFilterState::instance();
  s.LaplacianFilterSize = 3;
  s.MatrixValues.fill(0);
}

void frmLaplacianFilter::Show_Matrix(int16_t Index) {
  auto& s = LaplacianFilterState::instance();
  s.LaplacianFilterSize = 3;
  // The three masks, row by row. Each sums to zero, and keeping the original adds 1 to the centre
  // (4 becomes 5, 4 becomes 5, 8 becomes 9).
  static const double masks[3][9] = {{0, -1, 0, -1, 4, -1, 0, -1, 0},
                                     {-2, 1, -2, 1, 4, 1, -2, 1, -2},
                                     {-1, -1, -1, -1, 8, -1, -1, -1, -1}};
  for (int k = 0; k < 9; ++k) s.MatrixValues[static_cast<size_t>(k)] = 0;
  // An Index outside 0..2 shows all zeros, and the keep box is then ignored.
  if (Index >= 0 && Index <= 2) {
    for (int k = 0; k < 9; ++k) s.MatrixValues[static_cast<size_t>(k)] = masks[Index][k];
    if (CheckLaplacianKeep->isChecked()) s.MatrixValues[4] += 1;
  }
  const std::array<double, 122> shown = s.MatrixValues;
  fitCellsTo(std::span<const double>(shown).first(9));

  // A fixed 3 x 3 window; at cellW 495 it is 2775 x 2665 twips.
  const int winW = cellW * 5 + 300, winH = kCellH * 6 + 405 + 10;
  setWindowTwips(winW, winH);
  for (int k = 0; k < 11; ++k) {
    ColumnLabels[static_cast<size_t>(k)]->setVisible(false);
    RowLabels[static_cast<size_t>(k)]->setVisible(false);
  }
  // Over the grid, not on its first cell.
  place(LabelMask, cellW, 0, 3 * cellW, kCellH);
  // The cells start one cell width in and one row down, under LabelMask.
  layCells(3, 3, cellW, kCellH);
  place(CheckLaplacianKeep, 5 * 375 / 2 - 440, 4 * 375, 2175, 375);
  place(Cancel, 0, 5 * 375, 735, 375);
  place(OK, winW - 975 - 100, 5 * 375, 855, 375);
  for (int k = 0; k < 9; ++k) Cells[static_cast<size_t>(k)]->setText(cellText(shown[static_cast<size_t>(k)]));
  BringToTop();
}

void frmLaplacianFilter::CheckLaplacianKeep_Click() {
  auto& s = LaplacianFilterState::instance();
  // Each toggle adds 1 when checked and takes 1 when unchecked, so alternating clicks return the
  // centre to the mask's own value.
  s.MatrixValues[4] += CheckLaplacianKeep->isChecked() ? 1 : -1;
  Cells[4]->setText(common::qFormatShortest(s.MatrixValues[4]));
}

void frmLaplacianFilter::OK_Click() {
  const std::array<double, 122> values = LaplacianFilterState::instance().MatrixValues;
  // Always hands over a side of 3.
  handOver(3, values);
}

}  // namespace forms

// Global accessors that reach each editor through forms::loadForm.
forms::frmSpecifyBlur& frmSpecifyBlur() { return forms::loadForm<forms::frmSpecifyBlur>(); }
forms::frmSpecifyFilter& frmSpecifyFilter() { return forms::loadForm<forms::frmSpecifyFilter>(); }
forms::frmEmbossFilter& frmEmbossFilter() { return forms::loadForm<forms::frmEmbossFilter>(); }
forms::frmLaplacianFilter& frmLaplacianFilter() { return forms::loadForm<forms::frmLaplacianFilter>(); }
