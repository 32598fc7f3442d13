#include "platform/core/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Sanitizers.h"

#if defined(PW_ADDRESS_SANITIZER) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define PW_LEAK_CHECK 1
#endif

namespace pw::core {

void endProcessNow(int code) {
    std::fflush(nullptr);
#ifdef PW_LEAK_CHECK
    // What is still in use is still reachable: only what was lost counts.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace pw::core
