// The status bar's image information: ten strings for the image of the
// focused viewer.
#pragma once

#include <array>

#include <QString>

namespace forms {

using ImageInfoStrings = std::array<QString, 10>;

// Fills `out` for the image of the queue entry at FocusedViewerIndex, with
// `name` as string 0: colour format, image format, data format and data type
// names, the smallest and largest value over every band (imaginary parts of
// complex data included), the number of bands, and the image's two
// dimensions (rows, then columns). A failing server call ends it with what
// was made so far in `out`, the rest empty, and is raised to the caller.
void GetImageInfoStrings(const QString& name, ImageInfoStrings& out);

}  // namespace forms
