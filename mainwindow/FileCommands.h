// The fixed parts of the file commands (frmMain::mnuFileOpen_Click,
// mnuFileSaveAs_Click, mnuFilePrint_Click): the dialogs' filter lists, the
// image format code of each "Save as" entry, the name offered for saving and
// the zoom at which a window is printed.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

namespace forms {

// The "Open" dialog's filter: every file first, then one entry per format.
QString openFilter();
// The "Save as" dialog's filter; every entry ends with a bar.
QString saveFilter();
// The file written for a name typed in the "Save as" dialog with the filter
// index `filterIndex`, and its image format code: a name whose extension is
// that of a "Save as" entry or one of its common other spellings (.jpeg,
// .tiff, .pgm, .pbm, .pnm), in any letter case, is written as typed, in that
// format, whatever entry is chosen; any other name gets the chosen entry's
// extension added ("out" -> "out.elt", "scene.tif_hist3" ->
// "scene.tif_hist3.elt"). An empty path (and format 0) for an index outside
// the list or an empty name.
struct SaveTarget {
  QString path;
  int32_t format = 0;
};
SaveTarget saveTarget(const QString& typed, int filterIndex);
// The name offered for saving an image listed as `displayName`: a
// three-letter extension goes ("scene.tif" -> "scene"), nothing else does.
QString offeredSaveName(const QString& displayName);
// The second line of the message for a file the server could not read: its
// reader's reason ("the file is empty") as a sentence ("The file is empty.");
// a general sentence when the server gave none.
QString openFailureSentence(const std::string& reason);
// The zoom in percent at which a window of the given size is printed on a
// page of the given size: scaled down to fit, never enlarged; halves round
// to even; at least 1.
int printZoomPercent(double pageWidthTwips, double pageHeightTwips, double windowWidthTwips,
                     double windowHeightTwips);

}  // namespace forms
