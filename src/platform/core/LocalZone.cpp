/*
 * Names the system zone file in TZ, unless TZ already holds a non-empty value.
 */
#include "platform/core/LocalZone.h"

#include <cstdlib>
#include <ctime>

namespace pw::core {

void LocalZone::readOnce() {
    if (const char* tz = std::getenv("TZ"); tz && *tz)
        return;
    ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
}

} // namespace pw::core
