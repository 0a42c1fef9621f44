// The installation's data folders (images, help, the remap, mesh, feature,
// codebook and compression folders): every look-up goes through here.
#pragma once

#include <QString>

namespace common {

// What the folder is when the installation folder (the environment variable
// QeltbenchHOME) is not set or empty.
enum class WhenUnset {
  Relative,  // `sub` itself, relative to the current folder
  Root,      // "/" and `sub`
  Empty,     // the empty text: the caller makes its own choice
};

// The installation's folder `sub` ("bin/remap", "images"): the value of
// QeltbenchHOME, a slash unless it ends with one, and `sub`.
QString installFolder(const QString& sub, WhenUnset unset = WhenUnset::Relative);

}  // namespace common
