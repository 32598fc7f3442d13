// Quits as the app does while a read it started runs on and never ends by
// itself (it heeds no cancel): the frame's tests run it and wait, from
// outside, for it to end. It ends with 99 where the quit ran the process's
// teardown.
//   pw_quit_probe <home folder> <exit code>
#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/ui/Application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

// The probe's code when the quit ran the process's teardown.
constexpr int kTeardownRunCode = 99;

int main(int argc, char** argv) {
    using namespace pw;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <home folder> <exit code>\n", argv[0]);
        return 2;
    }
    core::Paths::setHome(argv[1]);
    core::RunLoop::claimMain();
    device::Device::current().setScreen({320, 480, 1});
    PagewellAppDelegate::setMainScreenMaker([] { return ui::ViewController::create(); });
    auto& app = ui::Application::shared();
    app.setDelegate(std::make_shared<PagewellAppDelegate>());
    if (!app.launch())
        return 3;
    std::promise<void> started;
    auto op = core::Operation::create([&started](const core::Operation&) {
        started.set_value();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    core::OperationQueue::reads().addOperation(op);
    started.get_future().wait();
    // A quit that ran the process's teardown (its exit handlers and its
    // statics' destructors, the queue of reads among them, which would wait
    // for the read) ends here first, at once, with a code of its own, rather
    // than hang.
    std::atexit([] { std::_Exit(kTeardownRunCode); });
    std::puts("reading");
    PagewellAppDelegate::quit(std::atoi(argv[2]));
}
