#pragma once

// What a reading worker can reach, asked of the worker itself (its probe:
// opens, a socket, a connection to the reader's own listener, a program
// started, its environment, folder, descriptors and limits) and read from
// the kernel's view of it (/proc/<pid>/status: no_new_privs, seccomp, its
// capabilities, its filters). One check for every kind of worker: a book's, and those
// that decode pictures from outside the reader.

#include "reading/worker/BookWorker.h"

namespace pw::test {

// Probes `worker` (started if none runs) and checks each confinement with
// gtest's EXPECTs, naming `which` in every failure: among them that it holds
// its file once, read-only, at an offset of its own, can neither write nor
// grow it, nor make any memory executable. `answer`, when given, gets the
// probe's answer for checks of the caller's own.
void expectConfinedAsAWorker(worker::BookWorker& worker, const char* which, worker::ProbeAnswer* answer = nullptr);

} // namespace pw::test
