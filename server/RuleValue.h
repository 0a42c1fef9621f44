// The value a catalogue rule gives on an image of a given size: the server's
// range check and the windows' catalogue reader evaluate a rule alike.
#pragma once

#include "server/Registry.h"

namespace qelt {

// The largest value `r` allows on an image of that size (infinity for None).
double ruleValue(Rule r, int rows, int cols, int bands);

}  // namespace qelt
