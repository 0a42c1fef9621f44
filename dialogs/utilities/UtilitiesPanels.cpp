// The Utilities dialog's option panels: every control with its label, items
// and item data. A control starts from its row's Reset value
// (startFromResets) unless the panel gives it a value of its own here.
#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/DialogControls.h"
#include "platform/Twips.h"

namespace forms {

namespace {

// Image heights and widths for the Create, Noise and Black Image panels.
const QStringList kImageSizes{"16", "32", "64", "128", "256", "512", "1024"};
// Starting rows and columns, and centres, for the shape panels.
const QStringList kOffsets{"0", "8", "16", "32", "64", "128", "256"};
// Cell sizes, lengths and end points for the shape panels, and the circle's radii.
const QStringList kLengths{"8", "16", "32", "64", "128", "256", "512"};
const QStringList kFrequencies{"1", "2", "4", "8", "16", "32", "64", "128", "256"};
// The blur mask's sides and its shape sizes.
const QStringList kOddSizes{"3", "5", "7", "9", "11"};

// Marks a list whose starting text is its own, not its Reset entry's.
constexpr char kDesignText[] = "designText";

// The width a list needs for its field to show each of its entries whole
// (an editable list's field scrolls a longer text to its end, a fixed one
// cuts it); 0 for another control.
int fieldNeed(QWidget* w) {
  // Only lists have an edit field to measure; any other widget needs nothing extra.
  auto* c = qobject_cast<QComboBox*>(w);
  if (!c) return 0;
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = c->isEditable();
  opt.frame = c->hasFrame();
  // A fixed 200 x 20 probe rectangle: what the style keeps outside the edit field (frame, arrow)
  // is the difference between that rectangle's width and the field's, whatever the list's real
  // size.
  opt.rect = QRect(0, 0, 200, 20);
  const int field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
  int widest = 0;
  for (int i = 0; i < c->count(); ++i) widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->itemText(i)));
  // A text box keeps 2 px free on either side of its text, a fixed list's
  // field 1 px.
  return opt.rect.width() - field + widest + (c->isEditable() ? 4 : 2);
}

// Lays controls out in cells: columns of label and control, four rows, the
// current-image box along the bottom. A column is as wide as its widest
// label and control need (at least 96 and 70 pixels), so no text is cut and
// no control reaches into the next column; the columns are placed when the
// panel is done.
class Cells {
 public:
  explicit Cells(QWidget* panel) : p_(panel) {}
  // Placing happens on destruction, so every control filled in, and the current-image box added
  // after fill, exists before the columns are measured.
  ~Cells() { place(); }
  // Not copyable, so place() runs once for each panel.
  Cells(const Cells&) = delete;
  Cells& operator=(const Cells&) = delete;

  // Four cells to a column, 171 px apart and 21 px a row; cell 9 is column 2, row 1, at (346, 23).
  QPoint at(int cell) const { return {4 + (cell / 4) * 171, 2 + (cell % 4) * 21}; }
  QWidget* panel() const { return p_; }

  // The panel's controls, made by the dialogs' toolkit; pair() and one()
  // place them.
  //
  // A list of `items`, no entry chosen. An editable list shows `design` when
  // it is given; without it, its row's Reset entry (startFromResets).
  QComboBox* list(const QStringList& items, const QString& design = QString(), bool editable = true) const {
    // A typed starting text applies only to an editable list given a non-null design; otherwise
    // the list starts on an entry.
    const bool own = editable && !design.isNull();
    QComboBox* c = listAt(p_, items, design, 0, 0, 0, editable, own ? ListStart::Typed : ListStart::Entry);
    // The mark tells startFromResets to leave this list's text alone.
    if (own) c->setProperty(kDesignText, true);
    return c;
  }
  QRadioButton* option(const QString& text, QButtonGroup* group) const { return optionAt(p_, group, text, 0, 0, 0); }
  QCheckBox* check(const QString& text) const { return checkAt(p_, text, 0, 0, 0); }
  // A label with no text, filled in later by the dialog.
  QLabel* label() const { return labelAt(p_, QString(), 0, 0, 0); }

  template <class W>
  W* pair(const QString& text, W* w, QLabel** labelOut = nullptr) {
    const QPoint pos = at(cell_);
    QLabel* l = labelAt(p_, text, 0, 0, 0);
    l->setGeometry(pos.x(), pos.y(), 96, 20);
    if (labelOut) *labelOut = l;
    setCaption(w, text);
    w->setGeometry(pos.x() + 98, pos.y(), std::max(70, fieldNeed(w)), 20);
    entries_.push_back({cell_++, l, w, false});
    return w;
  }
  template <class W>
  W* one(W* w, int span = 1) {
    const QPoint pos = at(cell_);
    w->setGeometry(pos.x(), pos.y(), std::max(168 + (span > 4 ? 171 : 0), fieldNeed(w)), 20);
    entries_.push_back({cell_, nullptr, w, span > 4});
    cell_ += span;
    return w;
  }
  // A line of text in one cell; the width is only a starting size, and place() narrows it to its
  // text.
  QLabel* text(const QString& t, int width = 500) {
    const QPoint pos = at(cell_);
    QLabel* l = labelAt(p_, t, 0, 0, 0);
    l->setGeometry(pos.x(), pos.y(), width, 20);
    entries_.push_back({cell_++, nullptr, l, false});
    return l;
  }
  // The cursor may move back, so later controls can take cells already used; the Noise and
  // Pseudocolor panels stack lists that way and show one set at a time.
  void skipTo(int cell) { cell_ = cell; }

 private:
  struct Entry {
    int cell;
    QLabel* label;  // a pair's label, else null
    QWidget* widget;
    // Set only by one() with a span over 4.
    bool spans;     // may reach across columns: takes no part in their widths
  };
  // The width a control needs for its own text.
  static int need(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->fontMetrics().horizontalAdvance(l->text()) + 2;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->sizeHint().width();
    return 0;
  }
  void place() {
    int columns = 0;
    // Columns are counted up to the highest one any entry sits in.
    for (const Entry& e : entries_) columns = std::max(columns, e.cell / 4 + 1);
    std::vector<int> labelW, width, x;
    // A column that holds nothing takes no room (a wide control of the
    // column before may reach into it).
    std::vector<bool> used(static_cast<size_t>(columns), false);
    for (const Entry& e : entries_) used[static_cast<size_t>(e.cell / 4)] = true;
    // The columns' labels at least `least` wide; answers where the last
    // column ends.
    auto measure = [&](int least) {
      labelW.assign(static_cast<size_t>(columns), least);
      // Every column is at least 168 px wide, the width of an unspanned one().
      width.assign(static_cast<size_t>(columns), 168);
      for (const Entry& e : entries_)
        if (e.label) labelW[static_cast<size_t>(e.cell / 4)] = std::max(labelW[static_cast<size_t>(e.cell / 4)], need(e.label));
      for (const Entry& e : entries_) {
        const size_t k = static_cast<size_t>(e.cell / 4);
        const bool line = qobject_cast<QLabel*>(e.widget) != nullptr;
        // A pair needs its column's label width, 2 px and its control. A text line needs its text.
        // Any other control needs its width or its text, whichever is larger.
        const int w = e.label ? labelW[k] + 2 + e.widget->width()
                              : line ? need(e.widget) : std::max(e.widget->width(), need(e.widget));
        // A spanning control without a label does not widen its column.
        if (!e.spans || e.label) width[k] = std::max(width[k], w);
      }
      x.assign(static_cast<size_t>(columns), 4);
      // Columns sit 3 px apart; an unused column adds nothing. Widths 200, unused, 180 give x = 4,
      // 207, 207.
      for (size_t k = 1; k < x.size(); ++k) x[k] = x[k - 1] + (used[k - 1] ? width[k - 1] + 3 : 0);
      // The right end of the last column, compared with the panel's width.
      return columns > 0 ? x.back() + width.back() : 0;
    };
    // Labels as narrow as their texts where the panel would not hold the
    // columns otherwise.
    if (measure(96) > p_->width()) measure(0);
    for (const Entry& e : entries_) {
      const size_t k = static_cast<size_t>(e.cell / 4);
      // Only x and width change here; each entry keeps the row and height given when it was added.
      const QRect g = e.widget->geometry();
      if (e.label) {
        e.label->setGeometry(x[k], e.label->y(), labelW[k], e.label->height());
        // The control follows its label at 2 px, keeping the width pair() or the panel gave it.
        e.widget->setGeometry(x[k] + labelW[k] + 2, g.y(), g.width(), g.height());
      } else if (qobject_cast<QLabel*>(e.widget) && !e.spans) {
        // A line of text is as wide as it is, over no control beside it.
        e.widget->setGeometry(x[k], g.y(), std::max(need(e.widget), std::min(g.width(), width[k])), g.height());
      } else {
        e.widget->setGeometry(x[k], g.y(), std::max(g.width(), need(e.widget)), g.height());
      }
    }
  }

  QWidget* p_;
  int cell_ = 0;
  std::vector<Entry> entries_;
};

// Sets data only for items that both the list and the vector have; extra entries on either side
// are ignored.
void setItemData(QComboBox* c, const std::vector<int>& data) {
  for (int i = 0; i < c->count() && i < static_cast<int>(data.size()); ++i) c->setItemData(i, data[i]);
}

}  // namespace

void frmUtilities::buildPanels(QWidget* body) {
  auto panel = [body](const char* name) {
    // Every panel is a frame of the same size on the dialog's body, found by its name.
    QWidget* w = named(frameAt(body, 0, 0, 7695, 1695), name);
    // The panel paints its own background rather than showing what lies under it.
    w->setAutoFillBackground(true);
    return w;
  };
  // The current-image box of a panel.
  auto current = [this](QWidget* p, int index, const QString& label = "Current image") {
    QLabel* l = labelAt(p, label, 60, 1320, 1440, 300);
    // As wide as its text needs, the box beside it.
    const int labelRight = std::max(l->geometry().right(), l->x() + l->fontMetrics().horizontalAdvance(label) + 2);
    l->setGeometry(l->x(), l->y(), labelRight - l->x() + 1, l->height());
    // Each box is named txtCurrentImage plus its index and stored at that index.
    QLineEdit* t = named(boxAt(p, QString(), 1530, 1320, 6000, 300), QStringLiteral("txtCurrentImage%1").arg(index));
    t->setReadOnly(true);
    t->setFrame(false);
    t->setStyleSheet("color: blue; background: palette(button);");
    // A box that would overlap the label moves to 4 px past it and shrinks by the same amount, so
    // its right edge stays put.
    if (t->x() <= labelRight) t->setGeometry(labelRight + 4, t->y(), t->width() - (labelRight + 4 - t->x()), t->height());
    txtCurrentImage[static_cast<size_t>(index)] = t;
  };
  // A panel laid out in cells by `fill`, with its current-image box `box`
  // (-1: none) under `label`.
  auto cells = [&](const char* name, int box, const std::function<void(Cells&)>& fill,
                   const QString& label = "Current image") {
    QWidget* p = panel(name);
    Cells c(p);
    fill(c);
    if (box >= 0) current(p, box, label);
    return p;
  };
  auto group = [this]() {
    // Parented to the dialog; exclusive, so one option of the group at a time.
    auto* g = new QButtonGroup(this);
    g->setExclusive(true);
    return g;
  };

  // A panel with no controls.
  pctNone = panel("pctNone");

  // ---- Arith/Logic ----
  pctArithLogic = cells("pctArithLogic", 10, [&](Cells& c) {
    c.text("Current operation", 160);
    LabelOperation = c.one(c.label());
    LabelOperation->setStyleSheet("color: purple;");
    QButtonGroup* g = group();
    OptionMultiplyWithImage = c.one(c.option("With", g));
    ComboSecondImage = c.pair("Second image", c.list({}, ""), &LabelSecondImage);
    // The wider size set here, after pair(), is what place() counts in the column's width.
    ComboSecondImage->setGeometry(ComboSecondImage->x(), ComboSecondImage->y(), 240, 20);
    // Cell 8 begins the third column.
    c.skipTo(8);
    OptionMultiplyByConstant = c.one(c.option("By a constant", g));
    ComboMiltiplyByConstant =
        c.one(c.list({"0.2", "0.5", "0.8", "1.2", "1.5", "1.8", "2.0", "2.5", "3.0"}));
    // Without a label of its own, the list takes the option's text as its caption.
    setCaption(ComboMiltiplyByConstant, OptionMultiplyByConstant->text());
    QButtonGroup* clip = group();
    optWith = c.one(c.option("With", clip));
    optWithout = c.one(c.option("Without", clip));
    LabelByteClipping = c.text("BYTE clipping", 100);
  });

  // ---- Compare ----
  PctMiscCompareImages = cells("PctMiscCompareImages", 26, [&](Cells& c) {
    ComboCompareSecondImage = c.pair("with second image", c.list({}, ""));
    ComboCompareSecondImage->setGeometry(ComboCompareSecondImage->x(), ComboCompareSecondImage->y(),
                                         240, 20);
    c.skipTo(4);
    QButtonGroup* g = group();
    const char* words[] = {"by Subtraction", "by XOR", "by Peak SNR", "by RMS error"};
    for (int i = 0; i < 4; ++i) OptionCompareImages[i] = c.one(c.option(words[i], g));
  }, "Compare current image");
  pctComparePrattMerit = cells("pctComparePrattMerit", 33, [&](Cells& c) {
    // A fixed list, unlike the other image lists.
    cmbEDImages = c.pair("Edge Detection Image", c.list({}, "", false));
    cmbEDImages->setGeometry(cmbEDImages->x(), cmbEDImages->y(), 240, 20);
    c.skipTo(4);
    cmbPrattScaleFactor = c.pair("Scale Factor", c.list({"1/9", "1/7", "1/5", "1/3", "1/2", "1"}, ""));
    lblPrattResult = c.pair("Result", c.label());
    lblPrattResult->setFrameStyle(QFrame::Box | QFrame::Plain);
  }, "Current Image");

  // ---- Convert ----
  pctThreshold = cells("pctThreshold", 9, [&](Cells& c) {
    ComboThreshold = c.pair("Binary threshold level",
                            c.list({"0", "1", "10", "50", "80", "128", "180", "200", "230", "255"}));
    QButtonGroup* g = group();
    OptionInByte = c.one(c.option("in BYTE Remapped to 0-255", g));
    OptionInByte1 = c.one(c.option("on Original Data", g));
  });
  pctHalftone = cells("pctHalftone", 1, [&](Cells& c) {
    QButtonGroup* g = group();
    const char* words[] = {"Floyd-Steinberg", "Threshold", "Dither", "Cluster3", "Cluster4", "Cluster8"};
    for (int i = 0; i < 6; ++i) OptionHalftone[i] = c.one(c.option(words[i], g));
    // Editable and given a design, so it starts with the typed "0.5" and startFromResets leaves it
    // alone; it stays hidden until shown.
    ComboHalftoneThreshold = c.one(c.list({"0.00", "0.25", "0.50", "0.75", "1.00"}, "0.5"));
    ComboHalftoneThreshold->setVisible(false);
    // The hidden list takes the Threshold option's text as its caption.
    setCaption(ComboHalftoneThreshold, OptionHalftone[1]->text());
  });
  pctColorSpace = cells("pctColorSpace", 2, [&](Cells& c) {
    c.text("Convert image to", 160);
    ComboColorSpace =
        c.one(c.list({"Chromaticity", "CIE L*a*b*", "CIE L*u*v*", "Cylindrical", "Hue/Saturation/Lightness",
                    "Hue/Saturation/Value", "PCT", "Spherical coordinates"}));
    // Each item's data equals its index.
    setItemData(ComboColorSpace, {0, 1, 2, 3, 4, 5, 6, 7});
    c.text("format,", 160);
    c.skipTo(4);
    CheckColorSpaceForward = c.one(c.check("Forward"));
    Check2 = c.one(c.check("Normalize"));
    // Normalize and Remap start disabled.
    Check2->setEnabled(false);
    Check3 = c.one(c.check("Remap"));
    Check3->setEnabled(false);
  });
  pctGrayLevelQuantization = cells("pctGrayLevelQuantization", 3, [&](Cells& c) {
    ComboGrayLevelQuantization =
        c.pair("Number of gray levels", c.list({"2", "4", "8", "16", "32", "64", "128", "256"}));
    QButtonGroup* g = group();
    Option1[14] = c.one(c.option("Standard", g));
    OptionIGS = c.one(c.option("IGS", g));
  });
  pctGrayCodeNatural = cells("pctGrayCodeNatural", 4, [&](Cells& c) {
    c.text("Convert between gray code and natural binary code:");
    QButtonGroup* g = group();
    // Spanning 5 cells makes both options 339 px wide. skipTo(2) then puts the second one directly
    // under the first.
    OptionBinToGray = c.one(c.option("Natural binary code to gray code", g), 5);
    c.skipTo(2);
    Option1[1] = c.one(c.option("Gray code to natural binary code", g), 5);
  });
  pctColorToGray = cells("pctColorToGray", 6, [&](Cells& c) {
    c.text("Convert color image to gray level image using:");
    QButtonGroup* g = group();
    OptionLuminance = c.one(c.option("Luminance", g));
    Option1[4] = c.one(c.option("Average", g));
  });
  pctDataType = cells("pctDataType", 7, [&](Cells& c) {
    LabelDataType = c.pair("Convert image data From type: ", c.label());
    c.text("To", 60);
    QButtonGroup* g = group();
    const char* words[] = {"BYTE", "SHORT", "INTEGER", "FLOAT"};
    c.skipTo(4);
    for (int i = 0; i < 4; ++i) OptionDataType[i] = c.one(c.option(words[i], g));
  }, "Current Image");
  pctLabelImage = cells("pctLabelImage", 8, [&](Cells& c) {
    c.text("This function creates a labeled image from the current image:");
    c.text("1) For color images, it first converts the image to a grayscale image by performing a "
           "luminance transform, ");
    c.text("and then it labels the grayscale image.");
    c.text("2) Typically used with images that have been segmented.");
  });

  // ---- Create ----
  auto sizePair = [](Cells& c, std::array<QComboBox*, 6>& a) {
    a[0] = c.pair("Image height", c.list(kImageSizes));
    a[1] = c.pair("Image width", c.list(kImageSizes));
  };
  // A shape's panel: the image's size, two lists of offsets and two of
  // lengths, under these labels.
  using Labels = std::array<const char*, 2>;
  // Like cells() without a current-image box: the image size, then two offset lists and two length
  // lists into a[2] to a[5].
  auto shape = [&](const char* name, std::array<QComboBox*, 6>& a, const Labels& offsets, const Labels& lengths) {
    QWidget* p = panel(name);
    Cells c(p);
    sizePair(c, a);
    for (size_t i = 0; i < 4; ++i) a[i + 2] = c.pair(i < 2 ? offsets[i] : lengths[i - 2], c.list(i < 2 ? kOffsets : kLengths));
    return p;
  };
  pctCreateCheckerboard = shape("pctCreateCheckerboard", ComboCheckerboard, {"Starting row", "Starting column"},
                                {"Cell height", "Cell width"});
  pctCreateCircle = cells("pctCreateCircle", -1, [&](Cells& c) {
    sizePair(c, ComboCircle);
    // The centre row has its own list, with 4 in place of 8.
    ComboCircle[2] = c.pair("Center row", c.list({"0", "4", "8", "16", "32", "64", "128", "256"}));
    ComboCircle[3] = c.pair("Center column", c.list(kOffsets));
    ComboCircle[4] = c.pair("Radius", c.list(kLengths));
    CheckDegenerateCircle = c.one(c.check("Blur radius"));
    // The blur radius list takes the check box's text as its caption.
    ComboCircle[5] = c.one(c.list(kLengths));
    setCaption(ComboCircle[5], CheckDegenerateCircle->text());
  });
  pctCreateEllipse = shape("pctCreateEllipse", ComboEllipse, {"Center row", "Center column"},
                           {"Horizontal length", "Vertical length"});
  pctCreateLine = shape("pctCreateLine", ComboLine, {"Starting row", "Starting column"}, {"Ending row", "Ending column"});
  pctCreateRectangle = cells("pctCreateRectangle", -1, [&](Cells& c) {
    sizePair(c, ComboRectangle);
    const QStringList starts{"0", "8", "16", "32", "64", "96", "128", "256"};
    // Each list starts with its typed text, 96 or 64, not its Reset entry.
    ComboRectangle[2] = c.pair("Starting row", c.list(starts, "96"));
    ComboRectangle[3] = c.pair("Starting column", c.list(starts, "96"));
    ComboRectangle[4] = c.pair("Rectangle height", c.list(kLengths, "64"));
    ComboRectangle[5] = c.pair("Rectangle width", c.list(kLengths, "64"));
  });
  auto wave = [&](const char* name, std::array<QComboBox*, 4>& a) {
    QWidget* p = panel(name);
    Cells c(p);
    a[0] = c.pair("Image height", c.list(kImageSizes));
    a[1] = c.pair("Image width", c.list(kImageSizes));
    a[2] = c.pair("Frequency", c.list(kFrequencies));
    a[3] = c.pair("Direction", c.list({"Horizontal", "Vertical"}));
    // Horizontal carries 1 and Vertical 2.
    setItemData(a[3], {1, 2});
    return p;
  };
  pctCreateCosineWave = wave("pctCreateCosineWave", ComboCosineWave);
  pctCreateSineWave = wave("pctCreateSineWave", ComboSineWave);
  pctCreateSquareWave = wave("pctCreateSquareWave", ComboSquareWave);
  pctCreateExtractBand = cells("pctCreateExtractBand", 0, [&](Cells& c) {
    c.text("Extract the follwing band from the current image:");
    QButtonGroup* g = group();
    const char* words[] = {"Band 1", "Band2", "Band3"};
    for (int i = 0; i < 3; ++i) OptionExtractBand[i] = c.one(c.option(words[i], g));
  }, "Current Image");
  pctCreateAssembleBands = cells("pctCreateAssembleBands", -1, [&](Cells& c) {
    const char* words[] = {"Red band image", "Green band image", "Blue band image"};
    for (int i = 0; i < 3; ++i) {
      ComboBand[i] = c.pair(words[i], c.list({}, ""));
      // Image lists get 300 px, which place() keeps.
      ComboBand[i]->setGeometry(ComboBand[i]->x(), ComboBand[i]->y(), 300, 20);
    }
  });
  // A wrapped instruction and a current-image box at fixed places, outside any cell layout.
  auto border = [&](const char* name, const QString& word, int box) {
    QWidget* p = panel(name);
    QLabel* l = labelAt(p,
                        QStringLiteral("Use 'Ctrl-key + Left-mouse-button' to define border. Note that '") + word +
                            "' does NOT work for images stretched with the viewer. Use "
                            "'Middle-mouse-button' to clear the border.",
                        60, 60, 7500, 900);
    l->setWordWrap(true);
    current(p, box);
    return p;
  };
  pctCreateBorderMask = border("pctCreateBorderMask", "Border mask", 11);
  pctCreateBorderImage = border("pctCreateBorderImage", "Border image", 12);
  pctCreateBlackImage = cells("pctCreateBlackImage", -1, [&](Cells& c) {
    ComboBlackImage[0] = c.pair("Image height:", c.list(kImageSizes));
    ComboBlackImage[1] = c.pair("Image width:", c.list(kImageSizes));
  });
  pctCreateNoise = cells("pctCreateNoise", 29, [&](Cells& c) {
    QButtonGroup* kinds = group();
    const char* words[] = {"Negative exponential", "Rayleigh", "Gaussian", "Uniform", "Gamma",
                           "Salt and Pepper"};
    for (int i = 0; i < 6; ++i) OptionNoise[i] = c.one(c.option(words[i], kinds));
    QButtonGroup* source = group();
    OptionUseCurrentImage = c.one(c.option("Use current image", source));
    OptionNoise[6] = c.one(c.option("Use black image", source));
    c.skipTo(8);
    ComboNoise[0] = c.pair("Variance", c.list({"100", "200", "300", "400", "600", "800"}), &LabelNoise[0]);
    ComboNoise[1] = c.pair("Mean", c.list({"-20", "-10", "0", "10", "20"}), &LabelNoise[1]);
    ComboNoise[2] = c.pair("Alpha", c.list({"1.0", "1.25", "1.5", "2.0", "3.0", "4.0", "5.0"}), &LabelNoise[2]);
    const QStringList probabilities{"0.02", "0.03", "0.05", "0.08", "0.10", "0.15", "0.20"};
    // Pepper and salt share the place of Variance and Mean; the sizes that of Alpha.
    c.skipTo(8);
    ComboNoise[3] = c.pair("Probability of pepper", c.list(probabilities), &LabelNoise[3]);
    ComboNoise[4] = c.pair("of salt", c.list(probabilities), &LabelNoise[4]);
    ComboNoise[5] = c.pair("Image height", c.list(kImageSizes), &LabelNoise[5]);
    ComboNoise[6] = c.pair("Image width", c.list(kImageSizes), &LabelNoise[6]);
    // Only Variance and Mean show at first; Alpha, the probabilities and the sizes start hidden.
    for (int i = 2; i <= 6; ++i) {
      LabelNoise[i]->setVisible(false);
      ComboNoise[i]->setVisible(false);
    }
  });

  // ---- Enhance ----
  PctEnhanceBrightenDarken = cells("PctEnhanceBrightenDarken", 27, [&](Cells& c) {
    ComboBrightenFactor = c.pair("Brightening/Darkening factor",
                                 c.list({"0.2", "0.5", "0.8", "1.2", "1.5", "1.8", "2.0", "2.5", "3.0"}));
  });
  PctEnhanceEdgeEnhancement = cells("PctEnhanceEdgeEnhancement", 13, [&](Cells& c) {
    QButtonGroup* g = group();
    const char* words[] = {"High frequency emphasis", "Unsharp masking", "FFT sharpening",
                           "DCT sharpening"};
    for (int i = 0; i < 4; ++i) OptionEdgeEnhancement[i] = c.one(c.option(words[i], g));
    ComboEdgeEnhancement = c.pair("Transform", c.list({"fft", "dct", "haar", "walsh", "hadamard"}));
    // Each transform's data equals its index, which edgeEnhancement passes on.
    setItemData(ComboEdgeEnhancement, {0, 1, 2, 3, 4});
  });
  PctEnhanceHistogramEqualization = cells("PctEnhanceHistogramEqualization", 14, [&](Cells& c) {
    c.text("Carry out histogram equalization on:");
    QButtonGroup* g = group();
    const char* words[] = {"Value", "Red", "Green", "Blue"};
    for (int i = 0; i < 4; ++i) {
      OptionHistogramEqualization[i] = c.one(c.option(words[i], g));
      // Only Value starts enabled.
      OptionHistogramEqualization[i]->setEnabled(i == 0);
    }
  });
  PctEnhanceHistogramStretch = cells("PctEnhanceHistogramStretch", 15, [&](Cells& c) {
    ComboHistogramStretch[0] =
        c.pair("To a lower limit", c.list({"0", "1", "10", "20", "30", "40", "50", "75", "100"}));
    ComboHistogramStretch[1] =
        c.pair("and a higher limit", c.list({"10", "20", "30", "40", "50", "75", "100", "200", "254", "255"}));
    const QStringList clips{"0.0", "0.01", "0.02", "0.03", "0.04", "0.05", "0.075", "0.10", "0.20"};
    ComboHistogramStretch[2] = c.pair("Low clip percent", c.list(clips));
    ComboHistogramStretch[3] = c.pair("high clip percent", c.list(clips));
  });
  PctEnhancePseudocolor = cells("PctEnhancePseudocolor", 28, [&](Cells& c) {
    QButtonGroup* g = group();
    OptionPseudocolor[0] = c.one(c.option("Frequency domain mapping", g));
    OptionPseudocolor[1] = c.one(c.option("Gray level mapping", g));
    c.skipTo(4);
    ComboPseudocolor[0] = c.pair("Low cutoff frequency:", c.list({"0", "10", "30", "50", "100", "200", "500"}),
                                 &LabelPseudocolor[0]);
    ComboPseudocolor[1] =
        c.pair("High cutoff frequency:", c.list({"100", "200", "500", "1000", "2000"}), &LabelPseudocolor[1]);
    ComboPseudocolor[2] = c.pair("Low-pass color:", c.list({"R", "G", "B"}), &LabelPseudocolor[2]);
    ComboPseudocolor[3] = c.pair("Band-pass color:", c.list({"R", "G", "B"}), &LabelPseudocolor[3]);
    // High-pass colour goes to cell 9, in the third column.
    c.skipTo(9);
    ComboPseudocolor[4] = c.pair("High-pass color:", c.list({"R", "G", "B"}), &LabelPseudocolor[4]);
    // The three picture lists reuse cells 4 to 6, under the cut-off lists, and start hidden.
    c.skipTo(4);
    const char* words[] = {"Red:", "Green:", "Blue:"};
    for (int i = 0; i < 3; ++i) {
      // Fixed lists that show 32 x 16 icons for the curves.
      ImageCombo[i] = c.pair(words[i], c.list({}, QString(), false), &Label4[i]);
      ImageCombo[i]->setIconSize(QSize(32, 16));
      ImageCombo[i]->setVisible(false);
      Label4[i]->setVisible(false);
    }
  });
  PctEnhanceSharpening = cells("PctEnhanceSharpening", 16, [&](Cells& c) {
    CheckRemapping = c.one(c.check("Intermediate image remapping"));
    CheckAddOriginal = c.one(c.check("Add result to the original image"));
    c.text("Laplacian Edge detection", 160);
    QButtonGroup* g = group();
    OptionMask[0] = c.one(c.option("Mask I", g));
    OptionMask[1] = c.one(c.option("Mask II", g));
    Combosharpening[0] = c.pair("Kernel size of Sobel Edge detection", c.list({"3", "5", "7"}));
    const QStringList clips{"0.000", "0.005", "0.010", "0.015", "0.020", "0.025"};
    Combosharpening[1] = c.pair("Low clip percent", c.list(clips));
    Combosharpening[2] = c.pair("High clip percent", c.list(clips));
  });

  // ---- Filter ----
  PctFilterMean = cells("PctFilterMean", 17, [&](Cells& c) {
    ComboMean = c.pair("Mean filter mask size", c.list(meanSizes().items));
  });
  PctFilterMedian = cells("PctFilterMedian", 18, [&](Cells& c) {
    QButtonGroup* g = group();
    OptionMedian[0] = c.one(c.option("Standard", g));
    OptionMedian[1] = c.one(c.option("Adaptive", g));
    ComboMedian = c.pair("Median filter mask size:", c.list(medianSizes().items));
  });
  // Shared by the Difference and Specify Filter panels.
  const char* sizes[] = {"3 x 3", "5 x 5", "7 x 7", "9 x 9", "11 x 11"};
  pctFilterEmbossFilter = cells("pctFilterEmbossFilter", 30, [&](Cells& c) {
    c.text("Specify the size of the filter:");
    // Kept as a member so Reset can clear the group.
    grpEmbossFilter = group();
    for (int i = 0; i < 5; ++i) OptionEmbossFilter[i] = c.one(c.option(sizes[i], grpEmbossFilter));
  });
  pctFilterLaplacianFilter = cells("pctFilterLaplacianFilter", 32, [&](Cells& c) {
    c.text("Specify the filter type:");
    grpLaplacianFilter = group();
    const char* words[] = {"Type 1", "Type 2", "Type 3"};
    for (int i = 0; i < 3; ++i) OptionLaplacianFilter[i] = c.one(c.option(words[i], grpLaplacianFilter));
  });
  PctFilterSpecifyFilter = cells("PctFilterSpecifyFilter", 19, [&](Cells& c) {
    ComboSpecifyFilter =
        c.pair("Specify a", c.list({"Low pass", "High pass", "Center weighted constant", "Gaussian"}));
    // At least 160 px wide, or wider where its longest entry needs it.
    ComboSpecifyFilter->setGeometry(ComboSpecifyFilter->x(), ComboSpecifyFilter->y(),
                                    std::max(160, fieldNeed(ComboSpecifyFilter)), 20);
    CheckNormalization = c.one(c.check("Normalize"));
    // Normalize starts ticked.
    CheckNormalization->setChecked(true);
    c.text("Spatial filter of the size", 160);
    grpSpecifyFilter = group();
    c.skipTo(4);
    for (int i = 0; i < 5; ++i) OptionSpecifyFilter[i] = c.one(c.option(sizes[i], grpSpecifyFilter));
  });
  PctFilterSpecifyBlur = cells("PctFilterSpecifyBlur", 20, [&](Cells& c) {
    // Width sits above height in the panel, although the width list is index 1.
    ComboSpecifyBlur[1] = c.pair("Mask width", c.list(kOddSizes));
    ComboSpecifyBlur[0] = c.pair("Mask height", c.list(kOddSizes));
    for (int i : {0, 1}) ComboSpecifyBlur[i]->setToolTip("(1 ... 11)");
    CommandEditMask = c.one(buttonAt(c.panel(), "Edit mask", 0, 0));
    c.skipTo(4);
    ComboSpecifyBlur[2] =
        c.pair("Blur shape",
               c.list({"Circle", "Rectangle", "Horizontal line", "Vertical line", "Slash", "Backslash"}));
    QLabel* l56 = nullptr;
    QLabel* l55 = nullptr;
    ComboSpecifyBlur[6] = c.pair("Width", c.list(kOddSizes), &l56);
    ComboSpecifyBlur[5] = c.pair("Height", c.list(kOddSizes), &l55);
    // Kept under these indices so ComboSpecifyBlur_Change can rename and hide the shape size
    // fields.
    Label1[55] = l55;
    Label1[56] = l56;
    c.skipTo(8);
    ComboSpecifyBlur[3] = c.pair("Blur method", c.list({"Constant", "Center-weighted constant", "Gaussian"}));
    ComboSpecifyBlur[4] = c.pair("Weight", c.list({"100.0", "10.00", "1.000", "0.100", "0.010", "0.001"}));
  });

  // ---- Size ----
  PctSizeCrop = panel("PctSizeCrop");
  {
    // Laid out in a block of its own: the columns are placed at the closing brace, after the
    // current-image box exists.
    Cells c(PctSizeCrop);
    const QStringList corners{"0", "8", "16", "32", "64", "128", "256", "512"};
    const QStringList extents{"8", "16", "32", "64", "100", "128", "256", "512"};
    ComboCrop[1] = c.pair("Crop the upper left corner at column", c.list(corners));
    ComboCrop[0] = c.pair("and row", c.list(corners));
    ComboCrop[3] = c.pair("with width", c.list(extents));
    ComboCrop[2] = c.pair("and height", c.list(extents));
    current(PctSizeCrop, 22);
    // The one box of the series that no other panel holds.
    QLineEdit* spare = named(boxAt(PctSizeCrop, QString(), 0, 0, 0), "txtCurrentImage21");
    spare->setVisible(false);
    txtCurrentImage[21] = spare;
  }
  pctSizeDouble = panel("pctSizeDouble");
  // The only control on this panel is the current-image box.
  current(pctSizeDouble, 5);
  PctSizeResize = cells("PctSizeResize", 23, [&](Cells& c) {
    const QStringList s{"8", "16", "32", "64", "128", "256", "512", "1024"};
    ComboResize[1] = c.pair("Resize image to width", c.list(s));
    ComboResize[0] = c.pair("and height", c.list(s));
    c.text("Using", 60);
    QButtonGroup* g = group();
    OptionResize[0] = c.one(c.option("zero order hold", g));
    OptionResize[1] = c.one(c.option("linear interpolation", g));
  });
  PctSizeSpatialQuant = cells("PctSizeSpatialQuant", 24, [&](Cells& c) {
    ComboSpatialQuantization[1] = c.pair("To width", c.list({"32", "64", "128", "256"}));
    ComboSpatialQuantization[0] = c.pair("To height", c.list({"32", "64", "128", "256"}));
    ComboSpatialQuantization[2] = c.pair("Method", c.list({"average value", "median value", "decimation"}));
    setItemData(ComboSpatialQuantization[2], {1, 2, 3});
  });

  // ---- Stats ----
  PctMiscImageDataRange = panel("PctMiscImageDataRange");
  {
    const char* columns[] = {"min_Real", "max_Real", "min_Imag", "max_Imag"};
    for (int k = 0; k < 4; ++k) labelAt(PctMiscImageDataRange, columns[k], 900 + k * 1650, 30, 1500, 270);
    for (int b = 0; b < 3; ++b) {
      labelAt(PctMiscImageDataRange, QStringLiteral("Band %1").arg(b), 60, 330 + b * 315, 810, 270);
      // Band b's four boxes: band 1 gets 2, 3, 8 and 9.
      const int boxes[4] = {2 * b, 2 * b + 1, 6 + 2 * b, 7 + 2 * b};
      for (int k = 0; k < 4; ++k) {
        // The minimum columns start at "0" and the maximum columns at "255"; every box starts
        // hidden.
        QLineEdit* t = boxAt(PctMiscImageDataRange, k % 2 == 0 ? "0" : "255", 900 + k * 1650, 330 + b * 315, 1500);
        t->setAlignment(Qt::AlignCenter);
        t->setVisible(false);
        TextDataRange[static_cast<size_t>(boxes[k])] = t;
      }
    }
    current(PctMiscImageDataRange, 34, "Data range for image");
  }
  PctMiscImageStatistics = panel("PctMiscImageStatistics");
  {
    CheckConvertToByte = checkAt(PctMiscImageStatistics, "Convert Image to BYTE", 30, 30, 900, true);
    // As tall as the statistics box and as wide as its text; the box beside
    // it takes the rest.
    CheckConvertToByte->resize(std::max(CheckConvertToByte->width(), CheckConvertToByte->sizeHint().width()),
                               platform::formY(1575));
    TextStatistics = new QPlainTextEdit(PctMiscImageStatistics);
    TextStatistics->setGeometry(platform::formRect(990, 30, 6660, 1575));
    // The statistics box starts at least 6 px right of the check box and runs to 3 px short of the
    // panel's right side.
    const int statsLeft = std::max(TextStatistics->x(), CheckConvertToByte->geometry().right() + 6);
    TextStatistics->setGeometry(statsLeft, TextStatistics->y(),
                                PctMiscImageStatistics->width() - 3 - statsLeft, TextStatistics->height());
    TextStatistics->setFont(QFont("Arial Unicode MS", 9));
    TextStatistics->setLineWrapMode(QPlainTextEdit::NoWrap);
  }

  // The picture lists' items (filled at load).
  for (QComboBox* c : ImageCombo) c->setProperty("curveIcons", true);
}

// Gives each row's controls their Reset values as starting values, row by row; a control shared by
// several rows is set once for each of them.
void frmUtilities::startFromResets() {
  using Kind = ControlValue::Kind;
  for (const OperationRow& row : Operations.rows()) {
    for (const ControlValue& v : row.resets) {
      if (v.kind == Kind::ListIndex) {
        auto* c = static_cast<QComboBox*>(v.control);
        // Only editable lists take their Reset entry's text, and only when no design text marks
        // them; fixed lists are not touched here.
        if (c->isEditable() && !c->property(kDesignText).isValid()) common::setListText(c, c->itemText(v.index));
      } else if (v.kind == Kind::Option) {
        static_cast<QAbstractButton*>(v.control)->setChecked(true);
      } else if (v.kind == Kind::Check) {
        // Any non-zero index ticks the box.
        static_cast<QAbstractButton*>(v.control)->setChecked(v.index != 0);
      }
    }
  }
}

}  // namespace forms
