#pragma once

namespace pw::core {

// The process's local time zone, read once. With TZ unset the C library
// looks at /etc/localtime again on every conversion of a local time (mktime,
// localtime): opening a zip of 3,000 entries through libzip, which converted
// each entry's date, spent half its time there. Naming that same zone file in TZ makes
// the library read it once; the zone is the machine's as it was at start-up.
class LocalZone {
public:
    // Called once at start-up by the app, before any other thread runs (and by
    // the benchmarks that measure what the app does). A TZ already set is
    // left as it is.
    static void readOnce();
};

} // namespace pw::core
