#pragma once
// Files dropped on the window. SDL tells each file of a drop in an event of
// its own (SDL_DROPFILE), between SDL_DROPBEGIN and SDL_DROPCOMPLETE; the files
// of one drop are handed on together, in the order dropped, so that whoever
// takes them knows which came last. A system that sends no SDL_DROPBEGIN gets
// each file handed on at once.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace pw::app {

class SdlDrops {
public:
    using Handler = std::function<void(std::vector<std::string>)>;
    explicit SdlDrops(Handler handler) : m_handler(std::move(handler)) {}

    // Takes SDL's drop events (begin, file, text, complete); false for any
    // other. The file name a drop event carries is freed here, as SDL asks.
    bool handleEvent(const SDL_Event& e);

private:
    void handOn();

    Handler m_handler;
    bool m_inDrop = false;
    std::vector<std::string> m_files;
};

} // namespace pw::app
