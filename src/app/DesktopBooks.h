#pragma once
// Book files the desktop hands the app: named on the command line
// (`pagewell BOOK...`) or dropped on the window.
#include <string>
#include <vector>

namespace pw::app {

class DesktopBooks {
public:
    // Each file is copied into Documents and put on the local shelf as the
    // import screen puts a book there; the last one that went on opens as a
    // tap on it on the local shelf would open it (once the agreement has been
    // accepted: before that, the books wait on the shelf). A file refused says
    // why, by its name, in the bar over the screen for as long as a book that
    // ended short does there (in the reader's status line while a book is
    // read). Main thread, once the application has launched.
    static void take(const std::vector<std::string>& paths);
};

} // namespace pw::app
