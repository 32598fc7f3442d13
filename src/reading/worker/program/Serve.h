#pragma once

#include "platform/process/Confinement.h"

#include <string>

namespace pw::worker {

// Says why it will not serve (the reader shows the word it maps it to).
void refuseToServe(int socket, const std::string& why);
// Answers the requests the socket brings until it ends; the exit status.
int serve(int socket, const process::Confined& confined);

} // namespace pw::worker
