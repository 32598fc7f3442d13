# All third-party libraries, found once, as imported targets.
# Modules link these names; nothing else calls find_package.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(LibXml2 REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pango)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Pictures in books: GIF's first frame, SVG drawn by librsvg.
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# EPUB books are zip files, read by the reading library over zlib; PkgConfig::LIBZIP
# writes the tests' books (and reads them apart from the reader), PkgConfig::SODIUM
# gives the reader's name index a hash no book can aim at.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The system-call allowlist of the confined helper processes (platform/process).
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
# The stand-in site (tools/standin-site) and the test servers: PkgConfig::HTTPLIB
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(PW_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(PW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(PW_BUILD_TESTS OR PW_BUILD_BENCH OR PW_BUILD_FUZZ)
  find_package(nlohmann_json REQUIRED)  # reference parser and the test books' package files
endif()
