#include "ZipReads.h"

#include <dlfcn.h>
#include <zip.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<std::string, int> g_opens;
std::map<std::string, int> g_lookups;
std::atomic<uint64_t> g_inflated{0};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" zip_file_t* zip_fopen_index(zip_t* zip, zip_uint64_t index, zip_flags_t flags) {
    static const auto open = real<zip_file_t* (*)(zip_t*, zip_uint64_t, zip_flags_t)>("zip_fopen_index");
    if (const char* name = zip_get_name(zip, index, 0)) {
        std::lock_guard lock(g_mutex);
        ++g_opens[name];
    }
    return open(zip, index, flags);
}

extern "C" zip_int64_t zip_name_locate(zip_t* zip, const char* name, zip_flags_t flags) {
    static const auto locate = real<zip_int64_t (*)(zip_t*, const char*, zip_flags_t)>("zip_name_locate");
    if (name) {
        std::lock_guard lock(g_mutex);
        ++g_lookups[name];
    }
    return locate(zip, name, flags);
}

extern "C" zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
    static const auto read = real<zip_int64_t (*)(zip_file_t*, void*, zip_uint64_t)>("zip_fread");
    const zip_int64_t n = read(file, buffer, length);
    if (n > 0)
        g_inflated += static_cast<uint64_t>(n);
    return n;
}

namespace pw::test {

void ZipReads::reset() {
    std::lock_guard lock(g_mutex);
    g_opens.clear();
    g_lookups.clear();
    g_inflated = 0;
}

std::map<std::string, int> ZipReads::opensByEntry() {
    std::lock_guard lock(g_mutex);
    return g_opens;
}

int ZipReads::opens(const std::string& entry) {
    std::lock_guard lock(g_mutex);
    const auto found = g_opens.find(entry);
    return found == g_opens.end() ? 0 : found->second;
}

int ZipReads::lookups(const std::string& name) {
    std::lock_guard lock(g_mutex);
    const auto found = g_lookups.find(name);
    return found == g_lookups.end() ? 0 : found->second;
}

uint64_t ZipReads::bytesInflated() {
    return g_inflated;
}

} // namespace pw::test
