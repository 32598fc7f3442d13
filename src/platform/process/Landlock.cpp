// Landlock through its system calls: Debian 12's headers know only its
// first versions, so the structures and rights of the later ones are
// written here, each used only where the kernel says its version has it.

#include "platform/process/ConfinementSteps.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pw::process::detail {

namespace {

#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif

// The newest layout; the kernel is told the size of what its version reads.
struct RulesetAttributes {
    uint64_t handledAccessFs = 0;
    uint64_t handledAccessNet = 0; // version 4
    uint64_t scoped = 0;           // version 6
};
struct PathBeneath {
    uint64_t allowedAccess;
    int32_t parentFd;
} __attribute__((packed));

constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kFsExecute = 1ull << 0;
constexpr uint64_t kFsWriteFile = 1ull << 1;
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kFsRemoveDir = 1ull << 4;
constexpr uint64_t kFsRemoveFile = 1ull << 5;
constexpr uint64_t kFsMakeChar = 1ull << 6;
constexpr uint64_t kFsMakeDir = 1ull << 7;
constexpr uint64_t kFsMakeReg = 1ull << 8;
constexpr uint64_t kFsMakeSock = 1ull << 9;
constexpr uint64_t kFsMakeFifo = 1ull << 10;
constexpr uint64_t kFsMakeBlock = 1ull << 11;
constexpr uint64_t kFsMakeSym = 1ull << 12;
constexpr uint64_t kFsRefer = 1ull << 13;    // version 2
constexpr uint64_t kFsTruncate = 1ull << 14; // version 3
constexpr uint64_t kFsIoctlDev = 1ull << 15; // version 5

constexpr uint64_t kNetBindTcp = 1ull << 0;    // version 4
constexpr uint64_t kNetConnectTcp = 1ull << 1; // version 4

constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0; // version 6
constexpr uint64_t kScopeSignal = 1ull << 1;             // version 6

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

std::string failed(const std::string& what) { return "Landlock: " + what + ": " + std::strerror(errno); }

} // namespace

std::optional<int> restrictWithLandlock(const std::vector<std::string>& readable, std::string& why) {
    const long abi = syscall(__NR_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    if (abi < 0) {
        // Not built into the kernel, or not enabled at boot.
        if (errno == ENOSYS || errno == EOPNOTSUPP)
            return 0;
        why = failed("no version");
        return std::nullopt;
    }
    RulesetAttributes attributes;
    size_t size = sizeof attributes.handledAccessFs;
    attributes.handledAccessFs = kFsExecute | kFsWriteFile | kFsReadFile | kFsReadDir | kFsRemoveDir | kFsRemoveFile |
                                 kFsMakeChar | kFsMakeDir | kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeBlock |
                                 kFsMakeSym;
    if (abi >= 2)
        attributes.handledAccessFs |= kFsRefer;
    if (abi >= 3)
        attributes.handledAccessFs |= kFsTruncate;
    if (abi >= 5)
        attributes.handledAccessFs |= kFsIoctlDev;
    if (abi >= 4) {
        // Handled and granted nowhere: no TCP port can be bound or reached.
        attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= 6) {
        // No abstract socket of a process outside, no signal to one.
        attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = sizeof attributes;
    }
    Fd ruleset{static_cast<int>(syscall(__NR_landlock_create_ruleset, &attributes, size, 0))};
    if (ruleset.fd < 0) {
        why = failed("no ruleset (version " + std::to_string(abi) + ")");
        return std::nullopt;
    }
    for (const std::string& path : readable) {
        Fd folder{open(path.c_str(), O_PATH | O_CLOEXEC)};
        if (folder.fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue; // nothing there to read
            why = failed("cannot open " + path);
            return std::nullopt;
        }
        struct stat st {};
        if (fstat(folder.fd, &st) != 0) {
            why = failed("cannot look at " + path);
            return std::nullopt;
        }
        // A file takes no right to list it.
        PathBeneath rule{S_ISDIR(st.st_mode) ? kFsReadFile | kFsReadDir : kFsReadFile, folder.fd};
        if (syscall(__NR_landlock_add_rule, ruleset.fd, kRulePathBeneath, &rule, 0) != 0) {
            why = failed("cannot let it read " + path);
            return std::nullopt;
        }
    }
    // Needs no_new_privs, which the caller has set.
    if (syscall(__NR_landlock_restrict_self, ruleset.fd, 0) != 0) {
        why = failed("cannot restrict the process");
        return std::nullopt;
    }
    return static_cast<int>(abi);
}

} // namespace pw::process::detail
