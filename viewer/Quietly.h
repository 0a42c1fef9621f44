// The viewer's steps that go on when one fails: `quietly` runs one, swallows
// whatever it raises and tells whether it ran through.
#pragma once

namespace forms {

template <class F>
bool quietly(F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace forms
