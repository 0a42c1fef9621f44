// The Create group's (shapes, waves, bands, black image, noise) rows of the Utilities Apply.
//
// Not built yet: the dialog's selector and panel for these captions exist,
// and Apply does nothing for them until their rows stand here.
#include "dialogs/utilities/UtilitiesBranches.h"

namespace forms {

std::vector<UtilitiesBranch> createBranches() { return {}; }

}  // namespace forms
