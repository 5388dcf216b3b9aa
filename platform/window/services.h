// What the window system gives the layers below it and the desktop: the
// desktop's system colours and a text renderer for our raster code, and the
// program's name and version from its version record.
#ifndef VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_
#define VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_

namespace vistamorph::window {

// Called once the application object exists.
void InstallServices();

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_SERVICES_H_
