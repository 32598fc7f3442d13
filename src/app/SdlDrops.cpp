/*
 * Collects the file names SDL reports between a drop's begin and complete events, frees each
 * string SDL allocated, and passes all of that drop's names to the handler in one call when it
 * completes. Outside a begun drop, each file is passed on at once.
 */
#include "app/SdlDrops.h"

namespace pw::app {

bool SdlDrops::handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_DROPBEGIN:
        m_inDrop = true;
        m_files.clear();
        return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        // Dropped text is no book; only the name SDL made is freed.
        if (e.drop.file) {
            if (e.type == SDL_DROPFILE)
                m_files.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        if (!m_inDrop)
            handOn();
        return true;
    case SDL_DROPCOMPLETE:
        m_inDrop = false;
        handOn();
        return true;
    default:
        return false;
    }
}

void SdlDrops::handOn() {
    std::vector<std::string> files;
    // Swapped out first, so m_files is empty again before the handler runs; a drop that brought no
    // files calls nothing.
    files.swap(m_files);
    if (!files.empty() && m_handler)
        m_handler(std::move(files));
}

} // namespace pw::app
