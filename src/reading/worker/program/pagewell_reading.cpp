// pagewell-reading: reads one file for the reader (an EPUB book, or a
// picture), confined before it reads a byte of it: whatever a crafted book
// does to the libraries that read it (zlib, libxml2, the picture decoders,
// librsvg), the kernel holds it to its limits and the reader can end it at
// any moment. It answers the requests its socket (descriptor 0) brings, one
// at a time, until the socket ends.
//
// Requests and answers: reading/worker/WorkerProtocol.h.

#include "platform/gfx/svg/SvgDrawing.h"
#include "reading/worker/WorkerConfinement.h"
#include "reading/worker/program/Serve.h"

#include <csignal>
#include <cstdlib>
#include <string>

int main() {
    // librsvg's filters would otherwise start a thread for every processor,
    // each with its own stack inside the memory limit.
    setenv("RAYON_NUM_THREADS", "1", 1);
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    const auto confined = pw::process::confineSelf(pw::worker::readingConfinement(), &why);
    if (!confined) {
        pw::worker::refuseToServe(0, "not confined: " + why);
        return 3;
    }
    // A book's drawings are drawn here, within this process's limits: a
    // drawing process of its own could not be started (no exec), and would
    // add a start and a copy of the pixels. The drawing libraries read their
    // configuration, fonts and loaders now, from the system's folders the
    // confinement leaves readable (their threads start after it, and so
    // inherit it: it cannot reach a thread started before), and the first
    // drawing of a book then costs what any other does.
    pw::gfx::warmSvgDrawing();
    pw::gfx::drawSvgInThisProcess();
    // Its code is loaded: from now on no memory becomes executable (not the
    // book's file, not what it writes).
    if (!pw::process::forbidNewCode(&why)) {
        pw::worker::refuseToServe(0, "not confined: " + why);
        return 3;
    }
    return pw::worker::serve(0, *confined);
}
