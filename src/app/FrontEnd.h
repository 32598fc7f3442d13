#pragma once
// Puts the application in an SDL window: mouse and touch input become touches,
// keys and the input method's text go to the first responder, and the rendered screen is shown
// at the display's pace.
#include "app/SdlDrops.h"
#include "app/SdlTextInput.h"
#include "app/ShotRequest.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Touch.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw::app {

class FrameWait;

// SDL's handles, destroyed by their holders.
struct SDLDeleter {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
};
template <class T>
using SDLPtr = std::unique_ptr<T, SDLDeleter>;

// SDL itself: started by start(), shut down when the holder goes, after
// every handle declared later in the same object.
class SDLSession {
public:
    SDLSession() = default;
    SDLSession(const SDLSession&) = delete;
    SDLSession& operator=(const SDLSession&) = delete;
    ~SDLSession() {
        if (m_started)
            SDL_Quit();
    }
    bool start(Uint32 flags) {
        m_started = SDL_Init(flags) == 0;
        return m_started;
    }

private:
    bool m_started{false};
};

struct FrontEndOptions {
    double width = 768;
    double height = 1024;
    double scale = 1;
    // Where to write a picture of the window once start-up has settled; the
    // front end then quits (used by the start-up check).
    std::optional<std::string> screenshotPath;
    // Each SIGUSR1 writes the window, for checks that drive the running app
    // from outside: to the path written in <dir>/request (see ShotRequest:
    // once the screen has settled, unless it asks for "now"), which is then
    // removed (the caller waits for that, with no process of its own to
    // start), or without a request to <dir>/shot-<n>.png (n from 1). A
    // picture taken because the screen did not settle in the request's time
    // leaves <dir>/unsettled naming it and what still moved. Each tip shown
    // (ui::Application::tipShown) is kept there too: a picture of the first
    // frame drawn with it, <dir>/tip-<n>.png, then its line "<n>\t<words>"
    // at the end of <dir>/tips (n from 1): a tip goes within seconds, which
    // a loaded machine may spend before any picture a driver asks for.
    std::optional<std::string> screenshotOnSignalDir;
    // Takes the files of one drop on the window, in the order dropped.
    std::function<void(std::vector<std::string>)> onDropFiles;
};

class FrontEnd {
public:
    explicit FrontEnd(FrontEndOptions options);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    bool open();
    // Runs until the window closes; returns the process exit code.
    int run();

private:
    void handle(const SDL_Event& e);
    void touchFromMouse(int x, int y, ui::TouchPhase phase);
    // Draws what changed (everything when forced); true when the frame
    // changed some of the screen.
    bool present(bool force);
    bool writeScreenshot(const std::string& path);
    // A request that arrived with SIGUSR1, read from its file.
    void takeRequest(const std::string& dir);
    // Serves the waiting request once the turn just ended settled it.
    void serveRequest(const std::string& dir, const SettleWatch::Turn& turn);
    void writeRequestedScreenshot(const std::string& dir, const ShotRequest& request, const std::string& unsettled);
    // Keeps the tips shown in the turn just ended, with the frame it drew.
    void recordTips(const std::string& dir);
    void rotate(int step);
    // After a frame: sleeps until input, the run loop's next work or what the
    // front end itself has pending is due.
    void sleepUntilDue(FrameWait& wait, bool inputWatched, double started);
    // The start-up picture is taken this long after the first frame: a
    // spinner may turn for ever.
    static constexpr double kStartupShotDelay = 2.0;

    FrontEndOptions m_options;
    SDLSession m_sdl{};
    SDLPtr<SDL_Window> m_window{};
    SDLPtr<SDL_Renderer> m_renderer{};
    SDLPtr<SDL_Texture> m_texture{};
    ui::Compositor m_compositor;
    SdlTextInput m_textInput;
    SdlDrops m_drops;
    bool m_running = false;
    bool m_mouseDown = false;
    bool m_keepingAwake = false;
    int m_signalShots = 0;
    // The request waiting for the screen to settle, and since when.
    std::optional<ShotRequest> m_request;
    double m_requestedAt = 0;
    SettleWatch m_settle;
    // An event of the user was read in this turn of the loop.
    bool m_readInput = false;
    bool m_mismatchReported = false;
    // The words of the tips shown since the last frame, and how many were kept.
    std::vector<std::string> m_tipsShown;
    int m_tipsKept = 0;
};

} // namespace pw::app
