// Files dropped on the window, with SDL's drop events made by hand.
#include "app/SdlDrops.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pw::app {
namespace {

// An event as SDL makes it: a file name SDL allocated, for the taker to free.
SDL_Event drop(Uint32 type, const char* file = nullptr) {
    SDL_Event e{};
    e.type = type;
    if (file) {
        e.drop.file = static_cast<char*>(SDL_malloc(std::strlen(file) + 1));
        std::strcpy(e.drop.file, file);
    }
    return e;
}

TEST(SdlDrops, TheFilesOfOneDropComeTogetherInTheirOrder) {
    std::vector<std::vector<std::string>> handed;
    SdlDrops drops([&](std::vector<std::string> files) { handed.push_back(std::move(files)); });
    const SDL_Event events[] = {
        drop(SDL_DROPBEGIN),
        drop(SDL_DROPFILE, "/home/u/诗经.epub"),
        drop(SDL_DROPTEXT, "some text"),
        drop(SDL_DROPFILE, "/home/u/楚辞.txt"),
        drop(SDL_DROPCOMPLETE),
        // Without a begin (an older system), each file comes alone.
        drop(SDL_DROPFILE, "/tmp/a.umd"),
        drop(SDL_DROPFILE, "/tmp/b.umd"),
        // A drop of text alone hands nothing on.
        drop(SDL_DROPBEGIN),
        drop(SDL_DROPTEXT, "text"),
        drop(SDL_DROPCOMPLETE),
    };
    for (const SDL_Event& e : events)
        EXPECT_TRUE(drops.handleEvent(e));
    EXPECT_EQ(handed, (std::vector<std::vector<std::string>>{
                          {"/home/u/诗经.epub", "/home/u/楚辞.txt"}, {"/tmp/a.umd"}, {"/tmp/b.umd"}}));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(drops.handleEvent(key));
}

} // namespace
} // namespace pw::app
