#include "app/FrontEnd.h"

#include "app/DisplayConnection.h"
#include "app/FrameWait.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <cairo.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <algorithm>
#include <cmath>
#include <vector>

namespace pw::app {

namespace {

volatile std::sig_atomic_t g_screenshotRequested = 0;
volatile std::sig_atomic_t g_quitRequested = 0;

// Each ends the loop's sleep: the loop then serves what the signal asked for.
void requestScreenshot(int) {
    g_screenshotRequested = 1;
    FrameWait::wakeFromSignal();
}

void requestQuit(int) {
    g_quitRequested = 1;
    FrameWait::wakeFromSignal();
}
constexpr int kMouseTouchId = 1;
double seconds() {
    return core::Clock::shared().monotonic();
}
} // namespace

FrontEnd::FrontEnd(FrontEndOptions options)
    : m_options(std::move(options)), m_textInput(m_options.scale), m_drops(m_options.onDropFiles) {
    // Armed before the window shows: a driver that sees the window may ask
    // for a picture at once, and the signal's default action would end the app.
    FrameWait::prepareSignalWake();
    if (m_options.screenshotOnSignalDir) {
        std::signal(SIGUSR1, requestScreenshot);
        ui::Application::shared().setTipListener([this](const std::string& words) { m_tipsShown.push_back(words); });
    }
}

FrontEnd::~FrontEnd() {
    if (ui::TextInput::shared().handler() == &m_textInput)
        ui::TextInput::shared().setHandler(nullptr);
    if (m_options.screenshotOnSignalDir)
        ui::Application::shared().setTipListener(nullptr);
}

bool FrontEnd::open() {
    // Long compositions (a phrase of pinyin) arrive whole rather than cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // An interrupt or a termination quits as closing the window does, by our
    // own handlers: SDL's would only queue its quit for a loop that may be
    // asleep, with nothing to wake it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!m_sdl.start(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "pagewell: cannot start the display: %s\n", SDL_GetError());
        return false;
    }
    // Where no display answers, SDL falls back to drawing into memory: the
    // app would then run on with no window for anyone to see or touch. Only
    // a driver asked for by name may be one of those.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((!asked || !*asked) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        const char* display = SDL_getenv("DISPLAY");
        std::fprintf(stderr, "pagewell: cannot open a window: no display answered (DISPLAY=%s)\n",
                     display ? display : "");
        return false;
    }
    std::signal(SIGINT, requestQuit);
    std::signal(SIGTERM, requestQuit);
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0"); // touches come as touches, not as a mouse too
    // The software renderer below draws into the window's own surface; without
    // this SDL backs that surface with a GL texture, loading the GL stack anyway.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int pw = static_cast<int>(std::lround(m_options.width * m_options.scale));
    const int ph = static_cast<int>(std::lround(m_options.height * m_options.scale));
    m_window.reset(
        SDL_CreateWindow("Pagewell", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pw, ph, SDL_WINDOW_SHOWN));
    if (!m_window) {
        std::fprintf(stderr, "pagewell: cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    // The whole frame is composited with Cairo into one texture, so a renderer
    // only has to copy it out: the software one does that as fast and spares the
    // tens of megabytes a GL stack costs (a software one, where no GPU is).
    m_renderer.reset(SDL_CreateRenderer(m_window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!m_renderer)
        m_renderer.reset(SDL_CreateRenderer(m_window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!m_renderer) {
        std::fprintf(stderr, "pagewell: cannot draw into the window: %s\n", SDL_GetError());
        return false;
    }
    m_texture.reset(SDL_CreateTexture(m_renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph));
    if (!m_texture) {
        std::fprintf(stderr, "pagewell: cannot make the screen texture: %s\n", SDL_GetError());
        return false;
    }
    // Text input runs only while a text field or view is first responder.
    SDL_StopTextInput();
    ui::TextInput::shared().setHandler(&m_textInput);
    // The display may sleep as usual until a screen asks to keep it lit.
    SDL_EnableScreenSaver();
    return true;
}

void FrontEnd::touchFromMouse(int x, int y, ui::TouchPhase phase) {
    const double s = m_options.scale;
    ui::Application::shared().sendTouch(kMouseTouchId, phase, {x / s, y / s}, seconds());
}

void FrontEnd::rotate(int step) {
    ui::Application::shared().turnDevice(step);
}

void FrontEnd::handle(const SDL_Event& e) {
    auto& app = ui::Application::shared();
    m_readInput = true;
    if (m_textInput.handleEvent(e) || m_drops.handleEvent(e))
        return;
    switch (e.type) {
    case SDL_QUIT:
        m_running = false;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
            m_mouseDown = true;
            touchFromMouse(e.button.x, e.button.y, ui::TouchPhase::Began);
        }
        break;
    case SDL_MOUSEMOTION:
        if (m_mouseDown && e.motion.which != SDL_TOUCH_MOUSEID)
            touchFromMouse(e.motion.x, e.motion.y, ui::TouchPhase::Moved);
        break;
    case SDL_MOUSEBUTTONUP:
        if (m_mouseDown && e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
            m_mouseDown = false;
            touchFromMouse(e.button.x, e.button.y, ui::TouchPhase::Ended);
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        const ui::TouchPhase phase = e.type == SDL_FINGERDOWN ? ui::TouchPhase::Began
                                     : e.type == SDL_FINGERUP ? ui::TouchPhase::Ended
                                                              : ui::TouchPhase::Moved;
        // Finger ids are large; keep them clear of the mouse's.
        const int id = 2 + static_cast<int>(static_cast<uint64_t>(e.tfinger.fingerId) % 1000000);
        app.sendTouch(id, phase, {e.tfinger.x * m_options.width, e.tfinger.y * m_options.height}, seconds());
        break;
    }
    case SDL_KEYDOWN:
        if (m_textInput.ownsKey(e.key.keysym.sym))
            break;
        switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE:
            app.sendBackspace();
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            app.sendReturn();
            break;
        case SDLK_LEFT:
            if (e.key.keysym.mod & KMOD_CTRL)
                rotate(-1);
            break;
        case SDLK_RIGHT:
            if (e.key.keysym.mod & KMOD_CTRL)
                rotate(1);
            break;
        default:
            break;
        }
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            app.resignActive();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            app.becomeActive();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            app.enterBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            app.becomeActive();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            present(true);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

bool FrontEnd::present(bool force) {
    const gfx::Rect dirty = m_compositor.renderFrame();
    if (!m_compositor.repaintMismatch().empty() && !m_mismatchReported) {
        m_mismatchReported = true;
        std::fprintf(stderr, "%s\n", m_compositor.repaintMismatch().c_str());
        // Both pictures beside the others, for a look at what went stale.
        if (m_options.screenshotOnSignalDir) {
            const std::string base = *m_options.screenshotOnSignalDir + "/repaint-mismatch-";
            m_compositor.snapshot().writePNG(base + "drawn.png");
            m_compositor.expectedImage().writePNG(base + "expected.png");
        }
        m_running = false;
    }
    if (dirty.isEmpty() && !force)
        return false;
    if (force) {
        SDL_UpdateTexture(m_texture.get(), nullptr, m_compositor.pixels(), m_compositor.stride());
    } else {
        // Only the changed part goes to the texture.
        const gfx::Rect px = dirty.integral(m_options.scale);
        SDL_Rect r{static_cast<int>(std::lround(px.x() * m_options.scale)),
                   static_cast<int>(std::lround(px.y() * m_options.scale)),
                   static_cast<int>(std::lround(px.width() * m_options.scale)),
                   static_cast<int>(std::lround(px.height() * m_options.scale))};
        r.w = std::min(r.w, m_compositor.pixelWidth() - r.x);
        r.h = std::min(r.h, m_compositor.pixelHeight() - r.y);
        if (r.w > 0 && r.h > 0)
            SDL_UpdateTexture(m_texture.get(), &r,
                              m_compositor.pixels() + static_cast<ptrdiff_t>(r.y) * m_compositor.stride() + r.x * 4,
                              m_compositor.stride());
    }
    SDL_RenderClear(m_renderer.get());
    SDL_RenderCopy(m_renderer.get(), m_texture.get(), nullptr, nullptr);
    SDL_RenderPresent(m_renderer.get());
    return !dirty.isEmpty();
}

bool FrontEnd::writeScreenshot(const std::string& path) {
    // What the window shows, read back from it.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer.get(), &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    SDL_RenderClear(m_renderer.get());
    SDL_RenderCopy(m_renderer.get(), m_texture.get(), nullptr, nullptr);
    const int rc = SDL_RenderReadPixels(m_renderer.get(), nullptr, SDL_PIXELFORMAT_ARGB8888,
                                        cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    SDL_RenderPresent(m_renderer.get());
    cairo_surface_mark_dirty(surface);
    bool ok = false;
    if (rc == 0) {
        gfx::Image image(surface, m_options.scale);
        ok = image.writePNG(path, gfx::Image::PngPacking::Fast);
    }
    cairo_surface_destroy(surface);
    return ok;
}

void FrontEnd::takeRequest(const std::string& dir) {
    std::string text;
    if (std::ifstream in(dir + "/request"); in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ShotRequest request = ShotRequest::parse(text);
    // Without a request file a signal numbers its own picture, taken as for
    // now.
    if (text.empty()) {
        request.path = dir + "/shot-" + std::to_string(++m_signalShots) + ".png";
        request.now = true;
    }
    // A request that replaces one still waiting starts its wait afresh; one
    // for now is served after the next turn, which reads what the driver
    // sent before it.
    m_requestedAt = seconds();
    m_settle.start(m_requestedAt, request.quiet);
    m_request = std::move(request);
}

void FrontEnd::serveRequest(const std::string& dir, const SettleWatch::Turn& turn) {
    const double now = seconds();
    m_settle.note(now, turn);
    std::string unsettled;
    if (!m_request->now && !m_settle.settled(now)) {
        if (now - m_requestedAt < m_request->limit)
            return;
        unsettled = m_settle.lastActivity();
    }
    const ShotRequest request = std::move(*m_request);
    m_request.reset();
    writeRequestedScreenshot(dir, request, unsettled);
}

void FrontEnd::writeRequestedScreenshot(const std::string& dir, const ShotRequest& request,
                                        const std::string& unsettled) {
    const std::string requestFile = dir + "/request";
    std::error_code ec;
    if (!unsettled.empty()) {
        std::fprintf(stderr, "pagewell: %s taken before the screen settled (%s)\n",
                     request.path.empty() ? "a wait" : request.path.c_str(), unsettled.c_str());
        std::ofstream(dir + "/unsettled") << (request.path.empty() ? "-" : request.path) << " " << unsettled << "\n";
    }
    if (!request.path.empty()) {
        // Written beside and renamed, so a watcher never reads half a
        // picture; the request goes last, once the picture is in place. A
        // picture that could not be written leaves the request, and the
        // caller's wait fails.
        present(true);
        if (!writeScreenshot(request.path + ".part")) {
            std::fprintf(stderr, "pagewell: cannot write %s\n", request.path.c_str());
            return;
        }
        std::filesystem::rename(request.path + ".part", request.path, ec);
    }
    std::filesystem::remove(requestFile, ec);
}

void FrontEnd::recordTips(const std::string& dir) {
    if (m_tipsShown.empty())
        return;
    std::error_code ec;
    for (std::string words : m_tipsShown) {
        const std::string n = std::to_string(++m_tipsKept);
        // The picture first, whole (written beside and renamed): a driver
        // that reads the line may look at it at once.
        const std::string picture = dir + "/tip-" + n + ".png";
        if (writeScreenshot(picture + ".part"))
            std::filesystem::rename(picture + ".part", picture, ec);
        else
            std::fprintf(stderr, "pagewell: cannot write %s\n", picture.c_str());
        // One line a tip: its words' own line breaks and tabs become spaces.
        std::replace_if(words.begin(), words.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
        std::ofstream(dir + "/tips", std::ios::app) << n << '\t' << words << '\n';
    }
    m_tipsShown.clear();
}

void FrontEnd::sleepUntilDue(FrameWait& wait, bool inputWatched, double started) {
    FramePending pending;
    pending.now = seconds();
    // A picture that waits for the screen to settle needs turns of the loop
    // only to count two quiet ones (or, for now, the one that reads the
    // driver's input); after those, the quiet stretch ends at a date, or
    // something wakes the loop first (a timer, a post, input: what can move
    // the screen). Turning at the display's pace for the whole stretch had
    // drawn, and every thirtieth frame checked, some fifty frames of a still
    // screen for each picture.
    pending.request = m_request && (m_request->now || m_settle.countsTurns());
    pending.textInput = SDL_IsTextInputActive() == SDL_TRUE;
    pending.unwatchedInput = !inputWatched;
    pending.redraw = ui::Application::shared().hasDirtyRects();
    pending.dueAt = m_compositor.nextTimedChange();
    if (m_options.screenshotPath)
        pending.dueAt = std::min(pending.dueAt, started + kStartupShotDelay);
    if (m_request && !pending.request)
        pending.dueAt = std::min({pending.dueAt, m_settle.settlesAt(), m_requestedAt + m_request->limit});
    const double limit = sleepAfterFrame(pending);
    // The frames a repaint check counts pass at the display's pace: before a
    // sleep longer than those take, a frame left unchecked is checked now.
    if (limit > ui::Compositor::kIdleCheckInterval * ui::Application::kFrameInterval &&
        m_compositor.idleCheckOwed()) {
        m_compositor.checkNextFrame();
        present(false);
    }
    if (!(limit > 0) || !m_running)
        return;
    // What SDL or the display's library has already read never makes the
    // connection readable again: take it into SDL's queue first.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || g_quitRequested || g_screenshotRequested)
        return;
    wait.sleep(limit, ui::Application::kFrameInterval);
}

int FrontEnd::run() {
    auto& loop = core::RunLoop::current();
    // Between frames the loop sleeps until something is due (see FrameWait),
    // input on the display's connection among it.
    FrameWait wait(loop);
    const int display = displayConnection(m_window.get());
    if (display >= 0)
        wait.watchInput(display);
    m_running = true;
    const double started = seconds();
    present(true);
    int exitCode = 0;
    while (m_running) {
        SDL_Event e;
        while (m_running && SDL_PollEvent(&e))
            handle(e);
        if (g_quitRequested)
            m_running = false;
        loop.runPending();
        // A screen that asks for the idle timer off keeps the display awake.
        const bool keepAwake = ui::Application::shared().isIdleTimerDisabled();
        if (keepAwake != m_keepingAwake) {
            m_keepingAwake = keepAwake;
            if (keepAwake)
                SDL_DisableScreenSaver();
            else
                SDL_EnableScreenSaver();
        }
        // While a picture waits, a frame counts as drawing only when it
        // changed what the screen shows: the reader's status line is drawn
        // again every second, mostly as it was, and a busy machine may never
        // leave a quiet stretch between two of those redraws.
        m_compositor.setWatchesChanges(m_request.has_value());
        const bool drew = present(false) && m_compositor.lastFrameChanged();
        if (m_options.screenshotOnSignalDir) {
            const std::string& dir = *m_options.screenshotOnSignalDir;
            recordTips(dir);
            if (m_request) {
                // What repeats for ever (a bouncing hint) draws every frame
                // and never ends: a screen showing only that has settled.
                const auto& animator = ui::Animator::shared();
                const bool settling = animator.isSettling();
                const bool endless = animator.isActive() && !settling;
                serveRequest(dir, {settling, drew && !endless, m_readInput,
                                   ui::Application::shared().isNetworkActivityIndicatorVisible()});
            }
            if (g_screenshotRequested) {
                g_screenshotRequested = 0;
                takeRequest(dir);
            }
        }
        m_readInput = false;
        // A spinner may turn for ever, so the picture is taken once start-up has had its time.
        if (m_options.screenshotPath && seconds() - started >= kStartupShotDelay) {
            present(true);
            if (!writeScreenshot(*m_options.screenshotPath)) {
                std::fprintf(stderr, "pagewell: cannot write %s\n", m_options.screenshotPath->c_str());
                exitCode = 1;
            }
            m_running = false;
        }
        if (m_running)
            sleepUntilDue(wait, display >= 0, started);
    }
    // A frame that differed from a full redraw fails the run.
    if (m_mismatchReported)
        exitCode = 3;
    return exitCode;
}

} // namespace pw::app
