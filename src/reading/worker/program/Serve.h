#pragma once

#include "platform/process/Confinement.h"
#include "reading/worker/WorkerProtocol.h"

#include <functional>
#include <string>

namespace pw::worker {

// Says why it will not serve (the reader shows the word it maps it to).
void refuseToServe(int socket, const std::string& why);
// Answers the requests the socket brings until it ends; the exit status.
// `before`, when given, sees each request first and answers it itself when
// it says so (tests' workers that misbehave on cue).
using BeforeServing = std::function<bool(int socket, const FrameHead& head, const std::string& payload, int file)>;
// `after`, when given, is told of each request once it was answered, and of
// its word that it is ready once said (a head of kind Ready): tests' workers
// that misbehave between their jobs, or as soon as they are started.
using AfterServing = std::function<void(const FrameHead& head)>;
int serve(int socket, const process::Confined& confined, const BeforeServing& before = {},
          const AfterServing& after = {});

} // namespace pw::worker
