// What the window system gives the layers below it and the desktop: the
// desktop's system colours and a text renderer for our raster code.
#ifndef VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_
#define VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_

#include <cstdint>

namespace vistamorph::window {

// Called once the application object exists; `dpi` answers the screen's
// vertical dots per inch, for fonts sized in points.
void InstallServices(int32_t (*dpi)());

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_
