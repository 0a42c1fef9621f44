/*
 * It builds an installation subfolder path from QeltbenchHOME, with a chosen fallback when that
 * variable is unset or empty.
 */
#include "common/InstallFolder.h"

namespace common {

QString installFolder(const QString& sub, WhenUnset unset) {
  const QString home = qEnvironmentVariable("QeltbenchHOME");
  if (home.isEmpty()) {
    switch (unset) {
      case WhenUnset::Relative: return sub;
      case WhenUnset::Root: return QLatin1Char('/') + sub;
      case WhenUnset::Empty: return {};
    }
  }
  // It adds one separating slash only when needed: home "/opt/q/" or "/opt/q" with sub "images"
  // both give "/opt/q/images".
  return home.endsWith(QLatin1Char('/')) ? home + sub : home + QLatin1Char('/') + sub;
}

}  // namespace common
