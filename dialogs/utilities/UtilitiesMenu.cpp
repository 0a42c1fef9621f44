// The Utilities operations as the menus show them: one entry an operation,
// in the order of the main window's Utilities menus, and those menus.
#include "dialogs/utilities/UtilitiesRun.h"

namespace forms {

namespace {

// The rows and, over them, their menus.
struct UtilitiesMenus {
  // One row for each menu item, in menu order from the first group to the last.
  std::vector<OperationRow> rows;
  // One entry for each menu, each viewing a consecutive run of rows.
  std::vector<UtilitiesMenuGroup> groups;
};

// Built once, on the first call, into a function-local static; every later call returns that same
// object.
const UtilitiesMenus& utilitiesMenus() {
  using Op = UtilitiesOp;
  // One menu item as written in the table below; only code, name and text are required.
  struct Item {
    Op code;
    const char* name;   // the item's control name
    const char* text;   // its text on the menu bar
    // Null means the dialog's caption uses text.
    const char* title;  // the operation in the dialog's title, where it differs from the text
    // Null when the popup shows the same text as the menu bar.
    const char* popupText = nullptr;
    bool separated = false;  // a separator before it
  };
  // One menu: its control name, captions and items in display order.
  struct Group {
    const char* name;        // the menu's control name
    const char* caption;     // its caption on the menu bar
    // Null means the popup shows caption; only Arith/Logic gives its own.
    const char* popCaption;  // its caption in the popup, where it differs
    std::vector<Item> items;
  };
  // The lambda runs once, during the static's initialisation.
  static const UtilitiesMenus menus = [] {
    // Eight menus. Their order, and the order of items within each, is the order of both rows and
    // groups.
    const Group groups[] = {
        {"mnuUtilArithLogic", "Arith/Logic", "ArithLogic",
         {{Op::Add, "mnuUtilAdd", "Add", nullptr},
          {Op::Subtract, "mnuUtilSubtract", "Subtract", nullptr},
          {Op::Multiply, "mnuUtilMultiply", "Multiply", nullptr},
          {Op::Divide, "mnuUtilDivide", "Divide", nullptr},
          {Op::And, "mnuUtilAND", "AND", "And", nullptr, true},
          {Op::Not, "mnuUtilNOT", "NOT", "Not"},
          {Op::Or, "mnuUtilOR", "OR", "Or"},
          {Op::Xor, "mnuUtilXOR", "XOR", "Xor"}}},
        {"mnuUtilCompare", "Compare", nullptr,
         {{Op::CompareTwoImages, "mnuUtilCompareTwoImages", "Compare Two Images", "Compare two images"},
          {Op::PrattMerit, "mnuUtilPrattMerit", "Pratt Figure of Merit", nullptr}}},
        {"mnuUtilConvert", "Convert", nullptr,
         {{Op::BinaryThreshold, "mnuUtilBinaryThreshold", "Binary Threshold", nullptr},
          {Op::DataType, "mnuUtilDataType", "DataType", "Data Type", "Data Type"},
          {Op::Halftone, "mnuUtilHalftone", "Halftone", nullptr},
          {Op::GrayLevelQuantization, "mnuUtilGrayLevelQuantization", "Gray Level Quantization", nullptr},
          {Op::GrayCodeNaturalBinary, "mnuUtilGrayCodeNaturalBinary", "Gray Code-Natural Binary",
           "Gray Code-natural Binary"},
          {Op::GrayToColor, "mnuUtilGrayToColor", "Gray to Color", "Gray To Color"},
          {Op::ColorToGray, "mnuUtilColorToGray", "Color to Gray", "Color To Gray"},
          {Op::ColorSpace, "mnuUtilColorSpace", "Color Space", nullptr},
          {Op::LabelImage, "mnuUtilLabelImage", "Label Image", nullptr}}},
        {"mnuUtilCreate", "Create", nullptr,
         {{Op::Checkerboard, "mnuUtilCheckerboard", "Checkerboard", nullptr},
          {Op::Circle, "mnuUtilCircle", "Circle", nullptr},
          {Op::Ellipse, "mnuUtilEllipse", "Ellipse", nullptr},
          {Op::Line, "mnuUtilLine", "Line", nullptr},
          {Op::Rectangle, "mnuUtilRectangle", "Rectangle", nullptr},
          {Op::CosineWave, "mnuUtilCosineWave", "Cosine Wave", "Cosine wave", nullptr, true},
          {Op::SineWave, "mnuUtilSineWave", "Sine Wave", "Sine wave"},
          {Op::SquareWave, "mnuUtilSquareWave", "Square Wave", "Square wave"},
          {Op::ExtractBand, "mnuUtilExtractBand", "Extract Band", "Extract band", nullptr, true},
          {Op::AssembleBands, "mnuUtilAssembleBands", "Assemble Bands", "Assemble bands"},
          {Op::BlackImage, "mnuUtilBlackImage", "Black Image", "Black image", nullptr, true},
          {Op::AddNoise, "mnuUtilAddNoise", "Add Noise", "Add noise"},
          {Op::BorderMask, "mnuUtilBorderMask", "Border Mask", "Border mask", nullptr, true},
          {Op::BorderImage, "mnuUtilBorderImage", "Border Image", "Border image"}}},
        {"mnuUtilEnhance", "Enhance", nullptr,
         {{Op::BrightenDarken, "mnuUtilBrightenDarken", "Brighten/Darken", nullptr},
          {Op::EdgeEnhancement, "mnuUtilEdgeEnhancement", "Edge Enhancement", "Edge enhancement"},
          {Op::HistogramEqualization, "mnuUtilHistogramEqualization", "Histogram Equalization",
           "Histogram equalization"},
          {Op::HistogramStretch, "mnuUtilHistogramStretch", "Histogram Stretch", "Histogram stretch"},
          {Op::Pseudocolor, "mnuUtilPseudocolor", "Pseudocolor", nullptr},
          {Op::Sharpening, "mnuUtilSharpening", "Sharpening", nullptr, "Sharping"}}},
        {"mnuUtilFilter", "Filter", nullptr,
         {{Op::Mean, "mnuUtilMean", "Mean", nullptr},
          {Op::Median, "mnuUtilMedian", "Median", nullptr},
          {Op::LaplacianFilter, "mnuLaplacianFilter", "Laplacian Filter", "Laplacian filter", "Laplacian filter"},
          {Op::DifferenceFilter, "mnuEmbossFilter", "Difference Filter", "Difference filter"},
          {Op::SpecifyFilter, "mnuUtilSpecifyFilter", "Specify a Filter", "Specify a filter", nullptr, true},
          {Op::SpecifyBlur, "mnuUtilSpecifyBlur", "Specify a Blur", "Specify a blur"}}},
        {"mnuUtilSize", "Size", nullptr,
         {{Op::Crop, "mnuUtilCrop", "Crop", nullptr},
          {Op::DoubleSize, "mnuUtilDoubleSize", "Double Size", nullptr},
          {Op::Resize, "mnuUtilResize", "Resize", nullptr},
          {Op::SpatialQuant, "mnuUtilSpatialQuant", "Spatial Quant", nullptr}}},
        {"mnuUtilMisc", "Stats", nullptr,
         {{Op::ImageDataRange, "mnuUtilImageDataRange", "Image Data Range", "Image data range"},
          {Op::ImageStatistics, "mnuUtilImageStatistics", "Image Statistics", nullptr}}},
    };
    // Rows are appended group by group, so each group's items sit together in rows.
    UtilitiesMenus out;
    // Caption example: Edge Enhancement has the title "Edge enhancement", giving
    // "Utilities->Enhance->Edge enhancement". Sharpening has no title, so it gets
    // "Utilities->Enhance->Sharpening", while its popup shows "Sharping".
    for (const Group& g : groups)
      for (const Item& it : g.items)
        out.rows.push_back({.code = it.code,
                            .caption = QStringLiteral("Utilities->%1->%2").arg(g.caption, it.title ? it.title : it.text),
                            .menu = {.group = g.caption,
                                     .name = it.name,
                                     .text = it.text,
                                     .popupText = it.popupText,
                                     .separated = it.separated}});
    // Each menu over its own rows, now that the rows stay where they are.
    size_t first = 0;
    // first counts the rows of earlier groups. Arith/Logic holds 8 items, so Compare's span starts
    // at row 8, Convert's at 10 and Create's at 19.
    for (const Group& g : groups) {
      out.groups.push_back({.name = g.name,
                            .caption = g.caption,
                            .popupCaption = g.popCaption ? g.popCaption : g.caption,
                            .rows = std::span<const OperationRow>(out.rows).subspan(first, g.items.size())});
      first += g.items.size();
    }
    return out;
  }();
  return menus;
}

}  // namespace

// Every row in menu order, from the shared static.
const std::vector<OperationRow>& utilitiesMenuRows() { return utilitiesMenus().rows; }

// The menus, each with its span of the rows above.
const std::vector<UtilitiesMenuGroup>& utilitiesMenuGroups() { return utilitiesMenus().groups; }

}  // namespace forms
