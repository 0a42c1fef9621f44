// The Enhance group's (and Gray To Color's) rows of the Utilities Apply.
//
// Not built yet: the dialog's selector and panel for these captions exist,
// and Apply does nothing for them until their rows stand here.
#include "dialogs/utilities/UtilitiesBranches.h"

namespace forms {

std::vector<UtilitiesBranch> enhanceBranches() { return {}; }

}  // namespace forms
