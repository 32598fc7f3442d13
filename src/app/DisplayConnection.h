#pragma once
// The descriptor the window's display sends input on, for a loop that sleeps
// until input comes.
#include <SDL.h>

namespace pw::app {

// The display connection's descriptor, or -1 where the video driver keeps
// none the front end can watch (then it looks for input at the display's pace).
int displayConnection(SDL_Window* window);

} // namespace pw::app
