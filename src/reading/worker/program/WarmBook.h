#pragma once

namespace pw::worker {

// Opens a small book of the worker's own, reads its chapter and its contents
// and encodes them as answers are, then lets go of it all: what a first
// read runs only once in a process (the parsers' set-up, the symbols its
// libraries bind, the code first run), a spare runs while it waits. A fresh
// worker's first open and chapter of a short book had taken 3 to 7 ms of
// CPU where a warm one takes 1 to 2. True when all of it was read.
bool readWarmBook();

} // namespace pw::worker
