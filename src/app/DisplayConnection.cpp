// Kept out of the unity batches: the window system's header defines macros
// (None, Bool, Status, ...) no neighbour should see.
#include "app/DisplayConnection.h"

#include <SDL_syswm.h>

namespace pw::app {

int displayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

} // namespace pw::app
