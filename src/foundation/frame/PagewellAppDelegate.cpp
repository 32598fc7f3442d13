#include "foundation/frame/PagewellAppDelegate.h"

#include "platform/core/ProcessEnd.h"
#include "platform/core/UserDefaults.h"

#include <thread>

namespace pw {

namespace {

PagewellAppDelegate::MainScreenMaker& mainScreenMaker() {
    static PagewellAppDelegate::MainScreenMaker maker;
    return maker;
}

} // namespace

void PagewellAppDelegate::setMainScreenMaker(MainScreenMaker maker) {
    mainScreenMaker() = std::move(maker);
}

PagewellAppDelegate* PagewellAppDelegate::shared() {
    return dynamic_cast<PagewellAppDelegate*>(ui::Application::shared().delegate());
}

bool PagewellAppDelegate::allowsOrientation(device::Orientation o) {
    auto* app = shared();
    if (app && app->supportRotate())
        return o == device::Orientation::Portrait || o == device::Orientation::LandscapeLeft ||
               o == device::Orientation::LandscapeRight;
    return o == device::Orientation::Portrait;
}

gfx::Color PagewellAppDelegate::scrollViewTexturedBackgroundColor() {
    return gfx::Color::fromRGB255(111, 113, 121);
}

bool PagewellAppDelegate::didFinishLaunching(ui::Application& app) {
    m_window = ui::View::create<ui::Window>(app.screenBounds());
    m_window->setBackgroundColor(scrollViewTexturedBackgroundColor());
    m_versionCode = kVersionCode;
    app.setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    // The process's one background queue, made here and installed as the
    // shared one: every part that asks for the shared queue gets this one, so
    // their work runs one operation at a time.
    m_ownOperationQueue = std::make_unique<core::OperationQueue>();
    m_operationQueue = m_ownOperationQueue.get();
    m_operationQueue->setMaxConcurrentOperationCount(1);
    core::OperationQueue::setShared(m_operationQueue);
    m_downManager = std::make_unique<DownManager>();
    m_mainViewController = mainScreenMaker() ? mainScreenMaker()() : ui::ViewController::create();
    m_navController = RZNavigationController::create(m_mainViewController);
    m_navController->navigationBar().setTintColor(gfx::Color::fromRGB255(120, 141, 169, 1));
    // The main screen follows what the stack shows (it knows when a book is open).
    if (auto asDelegate = std::dynamic_pointer_cast<ui::NavigationControllerDelegate>(m_mainViewController))
        m_navController->setDelegate(std::weak_ptr<ui::NavigationControllerDelegate>(asDelegate));
    m_navController->setNavigationBarHidden(true, false);
    m_window->setRootViewController(m_navController);
    m_window->makeKeyAndVisible();
    return true;
}

// The other application events need no work of their own.
void PagewellAppDelegate::applicationWillResignActive(ui::Application&) {}
void PagewellAppDelegate::applicationDidEnterBackground(ui::Application&) {}
void PagewellAppDelegate::applicationWillEnterForeground(ui::Application&) {}
void PagewellAppDelegate::applicationDidBecomeActive(ui::Application&) {}
// Whatever the user did is written as it happens (the reading place at
// every turn, settings and bookmarks at every change, downloaded chapters as
// they come); what is left is a whole-book download's database, written
// under a quick journal, which stopping it brings back to the plain one. The
// reads, the pictures' loads and decodes and the background work are
// cancelled and not waited for (a cover not yet kept is fetched again).
void PagewellAppDelegate::applicationWillTerminate(ui::Application&) {
    if (m_downManager)
        m_downManager->stopDownloading();
    core::OperationQueue::reads().cancelAllOperations();
    core::OperationQueue::pictures().cancelAllOperations();
    core::OperationQueue::outsidePictures().cancelAllOperations();
    if (m_operationQueue)
        m_operationQueue->cancelAllOperations();
    core::UserDefaults::standard().synchronize();
}

void PagewellAppDelegate::quit(int exitCode) {
    ui::Application::shared().terminate();
    core::endProcessNow(exitCode);
}

PagewellAppDelegate::~PagewellAppDelegate() {
    if (m_operationQueue) {
        m_operationQueue->cancelAllOperations();
        if (&core::OperationQueue::shared() == m_operationQueue)
            core::OperationQueue::setShared(nullptr);
    }
    // Releasing the queue must not wait here: an operation still running may
    // be waiting for this (the main) thread. The queue goes on a thread of
    // its own once what runs has finished.
    if (m_ownOperationQueue)
        std::thread([queue = std::move(m_ownOperationQueue)]() mutable { queue.reset(); }).detach();
    m_operationQueue = nullptr;
    m_mainViewController.reset();
    m_downManager.reset();
    m_navController.reset();
    m_window.reset();
}

} // namespace pw
