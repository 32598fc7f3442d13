#pragma once
// Book files the desktop hands the app: named on the command line
// (`pagewell BOOK...`) or dropped on the window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw::core {
class Operation;
}

namespace pw::app {

class DesktopBooks {
public:
    // Each file is copied into Documents and put on the local shelf as the
    // import screen puts a book there; the last one that went on opens as a
    // tap on it on the local shelf would open it (once the agreement has been
    // accepted: before that, the books wait on the shelf). A file refused says
    // why, by its name, in the bar over the screen for as long as a book that
    // ended short does there (in the reader's status line while a book is
    // read). Main thread, once the application has launched. The files are
    // copied and read (an EPUB book's package and cover) off the main
    // thread, each hand-over after the one before it; the shelf shows the
    // outcome when they are done.
    static void take(const std::vector<std::string>& paths);

    // Where the copies and reads run: the process's queue of reads, unless
    // a test holds them (an empty launcher restores the queue).
    using Launcher = std::function<void(std::shared_ptr<core::Operation>)>;
    static void setLauncher(Launcher launcher);
};

} // namespace pw::app
