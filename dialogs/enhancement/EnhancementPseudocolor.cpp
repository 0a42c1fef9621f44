// The Pseudocolor tab of the enhancement dialog: gray level mapping by five
// curves, frequency domain mapping, intensity slicing (a frame of its own
// over the Parameters frame) and gray level mapping by a mapping file of the
// installation or one the user loads.
#include <array>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>

#include "bridge/QELT_OP.h"
#include "common/InstallFolder.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/enhancement/EnhancementRun.h"
#include "dialogs/enhancement/PseudoColorPictures.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

namespace forms {

namespace {


// Frequency domain mapping passes each colour list's position, not its text: Red 0, Green 1, Blue
// 2.
const QStringList kColours{"Red", "Green", "Blue"};

// The intensity-slicing frame's lists and defaults, row by row.
const QStringList kSliceFrom{"0", "64", "85", "128", "170", "192"};
// The "to" list has seven entries and the "from" list six; every default in kSliceDefaults appears
// in its list, so the indexOf in layOutSlicing always finds a position.
const QStringList kSliceTo{"0", "63", "84", "127", "169", "191", "255"};
const QStringList kSliceLevels{"0", "64", "128", "192", "255"};
// One row of the slicing frame: a range of gray levels and the red, green and blue levels it is
// painted with.
struct SliceRow {
  const char* from;
  const char* to;
  const char* red;
  const char* green;
  const char* blue;
};
// The default rows split the gray scale into four 64-level bands: 0–63 go to red 255, 64–127 to
// green 255, 128–191 to blue 255, and 192–255 to all three at 255.
const SliceRow kSliceDefaults[4] = {{"0", "63", "255", "0", "0"},
                                    {"64", "127", "0", "255", "0"},
                                    {"128", "191", "0", "0", "255"},
                                    {"192", "255", "255", "255", "255"}};

// The folder of the mapping files, with or without its closing slash.
QString remapFolder(bool closingSlash) {
  return common::installFolder(closingSlash ? QStringLiteral("bin/remap/") : QStringLiteral("bin/remap"));
}

// Takes the text after the last '/'. With no '/', lastIndexOf gives -1, so mid(0) returns the
// whole path; "a/b/c.map" gives "c.map".
QString fileNamePart(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The pseudocolour operations take a one-band image.
void needGray(EnhancementRun& e) {
  // refuse is [[noreturn]], so an image with any other band count ends the Apply before the
  // operation reaches the bridge.
  if (ImagingOp().GetNoOfBands_Image(e.image) != 1) e.refuse(QStringLiteral("Please input a gray scale image."));
}

// Intensity Slicing lays out its own frame; the Parameters frame stays as it
// was behind it.
void layOutSlicing(frmEnhancement& f) {
  // Frame15 is raised above the Parameters frame rather than hiding it, so the Parameters controls
  // keep their state underneath.
  f.Frame15->raise();
  for (int r = 0; r < 4; ++r) {
    const SliceRow& d = kSliceDefaults[r];
    // The 20 ComboBox entries are laid out this way: row r's from and to sit at 2r and 2r+1 (0–7),
    // and its red, green and blue at 8+3r to 10+3r (8–19). Row 1, for example, uses 2, 3, 11, 12
    // and 13. The slicing call reads them back in that same order.
    const std::pair<int, std::pair<const QStringList*, const char*>> lists[5] = {
        {2 * r, {&kSliceFrom, d.from}},
        {2 * r + 1, {&kSliceTo, d.to}},
        {8 + 3 * r, {&kSliceLevels, d.red}},
        {9 + 3 * r, {&kSliceLevels, d.green}},
        {10 + 3 * r, {&kSliceLevels, d.blue}}};
    for (const auto& [i, items] : lists) {
      common::FillComboBox(f.ComboBox[i], *items.first);
      common::setListIndex(f.ComboBox[i], static_cast<int>(items.first->indexOf(items.second)));
    }
  }
  // Check3 is cleared on every reset; the slicing call passes it to the bridge as a 1 or 0 flag.
  common::setChecked(f.Check3, false);
}

}  // namespace

void addPseudocolorRows(frmEnhancement& f) {
  const auto call = [&f](EnhancementOperation operation) { return enhancementCall(f, std::move(operation)); };

  // The three curve pickers start on the first three curves.
  addRow(f, {.code = EnhancementOp::GrayLevelMapping, .panel = 2,
             .controls = {f.ImageCombo[0], f.ImageCombo[1], f.ImageCombo[2]},
             .resets = panelResets(f, {{{f.Label4, "Red"}, {f.Label5, "Green"}, {f.Label6, "Blue"}}},
                                   [&f] {
                                     // Each picker gets the five curve icons with data 1 to 5, and
                                     // picker i starts on entry i, so red, green and blue begin on
                                     // curves 1, 2 and 3.
                                     for (int i = 0; i < 3; ++i) {
                                       QComboBox* c = f.ImageCombo[i];
                                       c->clear();
                                       for (int item = 1; item <= 5; ++item)
                                         c->addItem(enhancement::curveIcon(item - 1), QString(), item);
                                       c->setCurrentIndex(i);
                                     }
                                   }),
             .call = call([](EnhancementRun& e) {
               needGray(e);
               int32_t curve[3];
               for (int i = 0; i < 3; ++i) {
                 // An empty picker has currentIndex -1, which gives item 0 and throws. Otherwise
                 // the bridge gets the zero-based curve number.
                 const int item = e.form.ImageCombo[i]->currentIndex() + 1;
                 if (item < 1) throw std::runtime_error("Invalid procedure call or argument");
                 curve[i] = item - 1;
               }
               return ImagingOp().Graylevel_Remap(e.image, curve[0], curve[1], curve[2]);
             })});
  addRow(f, {.code = EnhancementOp::FrequencyDomainMapping, .panel = 2,
             .resets = panelResets(f, {{{f.Label2, "Low cut-off Frequency"}, {f.Label3, "High cut-off Frequency"},
                                        {f.Label4, "Low-pass color"}, {f.Label5, "Band-pass color"},
                                        {f.Label6, "High-pass color"}},
                                       {{f.Combo1, {"0", "10", "30", "50", "100", "200", "500"}, "10"},
                                        {f.Combo2, {"100", "200", "300", "400", "500", "1000", "2000"}, "100"},
                                        {f.Combo3, kColours, "Red"},
                                        {f.Combo4, kColours, "Green"},
                                        {f.Combo5, kColours, "Blue"}}}),
             .call = call([](EnhancementRun& e) {
               needGray(e);
               const frmEnhancement& d = e.form;
               // These are positions in kColours, so equal positions mean the same colour was
               // picked for two bands.
               const int low = common::listIndex(d.Combo3), band = common::listIndex(d.Combo4),
                         high = common::listIndex(d.Combo5);
               // The three pairwise tests reject any repeat; refuse does not return, so
               // Pseudo_Freq only ever sees three distinct colours.
               if (low == high || band == low || band == high)
                 e.refuse(QStringLiteral("Please use different colors for different bands"));
               const int32_t lowCut = wholeOf(d.Combo1);
               const int32_t highCut = wholeOf(d.Combo2);
               return ImagingOp().Pseudo_Freq(e.image, lowCut, highCut, low, band, high);
             })});
  addRow(f, {.code = EnhancementOp::IntensitySlicing, .panel = 2, .controls = {f.Frame15},
             .resets = {resetStep([&f] { layOutSlicing(f); })},
             .call = call([](EnhancementRun& e) {
               needGray(e);
               // The table has 21 slots, but only the first 20 are filled from the frame, in the
               // order layOutSlicing built. The last slot stays 0 from the value-initialisation.
               std::array<int32_t, 21> table{};
               for (int i = 0; i < 20; ++i) table[i] = wholeOf(e.form.ComboBox[i]);
               return ImagingOp().Intensity_Slicing(e.image, table, e.form.Check3->isChecked() ? 1 : 0);
             })});
  // A mapping file the bridge could not read was reported by the bridge
  // itself: the Apply ends without a word more.
  addRow(f, {.code = EnhancementOp::GrayLevelMappingII, .panel = 2, .controls = {f.Command1},
             .resets = panelResets(f, {{{f.Label2, "Mapping File"}, {f.Combo1, {}}, {f.cmdLoadMappingFile, {}}}},
                                   [&f] { f.listMappingFiles(); }),
             .call = call([](EnhancementRun& e) {
               needGray(e);
               const frmEnhancement& d = e.form;
               // With no mapping file listed, the bridge is not called and 0 is answered.
               if (d.Combo1->currentText().isEmpty()) return 0;
               // Combo1 shows only the file name. The full path lives in its tool tip, copied from
               // the entry at the same index in cmbRemapFileName.
               const int32_t result = ImagingOp().PseudoRemap(e.image, d.Combo1->toolTip().toStdString());
               // A -1 from the bridge stops the run outright, so no further message is added.
               if (result == -1) e.run.stop();
               return result;
             })});
}

// ------------------------------------------------------------ mapping files

void frmEnhancement::listMappingFiles() {
  // Combo1 (names) and cmbRemapFileName (full paths) are kept parallel: entry i of one always
  // matches entry i of the other, and both are emptied here before refilling.
  common::FillComboBox(Combo1, QStringList{});
  cmbRemapFileName->clear();
  const QString folder = remapFolder(true);
  // Only files are listed, sorted by name, from the folder with its closing slash, so folder +
  // fileName forms a full path.
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  QStringList names;
  for (const QFileInfo& file : files) {
    names << file.fileName();
    cmbRemapFileName->addItem(folder + file.fileName());
  }
  common::FillComboBox(Combo1, names);
  // With no files, Combo1 stays empty and its tool tip is left as it was.
  if (names.isEmpty()) return;
  common::setListIndex(Combo1, 0);
  Combo1->setToolTip(cmbRemapFileName->itemText(common::listIndex(Combo1)));
}

void frmEnhancement::Combo1_Click() {
  // Combo1 is shared with other rows; only under Gray level mapping II does its index match
  // cmbRemapFileName.
  if (Operations.chosen<EnhancementOp>() != EnhancementOp::GrayLevelMappingII) return;
  const int i = common::listIndex(Combo1);
  // The bounds test keeps an index of -1, or one past the path list, from reading a missing path.
  if (i >= 0 && i < cmbRemapFileName->count()) Combo1->setToolTip(cmbRemapFileName->itemText(i));
}

void frmEnhancement::addOrSelectMap(const QString& path) {
  const int count = Combo1->count();
  // Matching is by full path, so a file with the same name in another folder gets an entry of its
  // own. The loop stops at the shorter of the two lists.
  for (int i = 0; i < count && i < cmbRemapFileName->count(); ++i) {
    if (cmbRemapFileName->itemText(i) == path) {
      common::setListIndex(Combo1, i);
      Combo1->setToolTip(cmbRemapFileName->itemText(common::listIndex(Combo1)));
      return;
    }
  }
  // A new map is appended to both lists at once, which keeps the indices of names and paths
  // aligned.
  Combo1->addItem(fileNamePart(path));
  cmbRemapFileName->addItem(path);
  common::setListIndex(Combo1, Combo1->count() - 1);
  Combo1->setToolTip(path);
}

void frmEnhancement::addNewMap(const QString& mapFile) {
  // The list exists only while "Gray level mapping II" is laid out; at any
  // other time the map is listed with the folder at its next layout.
  if (Operations.chosen<EnhancementOp>() != EnhancementOp::GrayLevelMappingII) return;
  // Any exception from listing the map is shown in a message box owned by the dialog instead of
  // passing to the caller.
  try {
    addOrSelectMap(mapFile);
  } catch (const std::exception& e) {
    platform::msgBox(QString::fromUtf8(e.what()), platform::MsgButtons::OK, platform::MsgIcon::None,
                     QString(), this);
  }
}

void frmEnhancement::cmdLoadMappingFile_Click() {
  if (Operations.chosen<EnhancementOp>() != EnhancementOp::GrayLevelMappingII) return;
  platform::FileDialogRequest request;
  // The dialog opens in the mapping file folder, given without its closing slash.
  request.initialFolder = remapFolder(false);
  request.title = QStringLiteral("Load Pseudo Color Map");
  request.filter = QStringLiteral("Color Map File (*.map) |*.map|All Files (*.*)|*.*|");
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().open(request);
  // A cancelled dialog, or an accepted one with an empty path, leaves the lists as they are.
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  addOrSelectMap(chosen.path);
}

}  // namespace forms
