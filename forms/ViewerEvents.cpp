/*
 * One shared instance, made on first call and never freed.
 */
#include "forms/ViewerEvents.h"

namespace forms {

ViewerEvents& ViewerEvents::instance() {
  static ViewerEvents* events = new ViewerEvents;
  return *events;
}

}  // namespace forms
