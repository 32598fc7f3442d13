// Linked into a test program, it decodes pictures from outside and any SVG
// the program's own process is handed as the app does: in confined reading
// workers (reading/worker/OutsidePictureWorkers.h), set up before the first
// case runs.

#include "reading/worker/OutsidePictureWorkers.h"

namespace {

const bool kDecodedByWorkers = [] {
    pw::worker::decodeOutsidePicturesInWorkers();
    return true;
}();

} // namespace
