// pw_confined_probe: a helper process for the tests of platform/process. It
// confines itself as a worker would (the font folders readable, and any
// folders its arguments add), says how ("confined landlock=1 abi=7", or
// "refused: why" before it exits with status 3), then answers one line for
// each line its socket brings: what happened when it tried what it was
// asked to.
//
//   --handed N         descriptors 3.. it was handed (it lists them as inherited)
//   --memory MB        its memory limit
//   --cpu S            its CPU limit for life
//   --file-bytes MB    the size a file it writes (a memfd) may reach
//   --readable DIR     one more folder it may read
//   --no-memfds        makes no memfd (as a worker that answers over its socket)
//   --wait-first       waits for a byte (or the end, and then its adoption) on its socket
//                      before it confines itself
//   --stay             stays when its socket closes, until killed
//   --unconfined       does not confine itself (says "unconfined"): the same work
//                      done free, for comparison
//   --parent -- ARGS   does not confine itself: launches a probe with ARGS, says
//                      "child PID", and lives until its socket closes

#include "platform/gfx/Picture.h"
#include "platform/process/ConfinedProcess.h"
#include "platform/process/Confinement.h"


#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSocket = 0;

bool readWhole(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(kSocket, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readLine(std::string& line) {
    line.clear();
    char c;
    while (readWhole(&c, 1)) {
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void answer(const std::string& text) {
    const std::string line = text + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = send(kSocket, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string errnoName(int e) {
    const char* name = strerrorname_np(e);
    return name ? name : std::to_string(e);
}

std::string outcome(int rc) { return rc >= 0 ? "ok" : errnoName(errno); }

std::string openFile(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return errnoName(errno);
    char some[16];
    const ssize_t n = (flags & O_ACCMODE) == O_RDONLY ? read(fd, some, sizeof some) : 0;
    close(fd);
    return n >= 0 ? "ok" : "read:" + errnoName(errno);
}

std::string connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "socket:" + errnoName(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const std::string said = rc == 0 ? "ok" : "connect:" + errnoName(errno);
    close(fd);
    return said;
}

std::string openDescriptors() {
    std::string list;
    for (int fd = 0; fd < 256; ++fd)
        if (fcntl(fd, F_GETFD) >= 0)
            list += (list.empty() ? "" : ",") + std::to_string(fd);
    return list;
}

std::string environment() {
    std::string all;
    for (char** e = environ; e && *e; ++e)
        all += (all.empty() ? "" : ";") + std::string(*e);
    return all.empty() ? "empty" : all;
}

std::string allocate(size_t megabytes) {
    const size_t size = megabytes << 20;
    auto* p = static_cast<volatile char*>(std::malloc(size));
    if (!p)
        return "refused";
    for (size_t i = 0; i < size; i += 4096)
        p[i] = 1;
    std::free(const_cast<char*>(p));
    return "ok";
}

[[noreturn]] void spin() {
    volatile uint64_t n = 0;
    for (;;)
        n = n + 1;
}

// A memfd of `size` bytes, each its offset's low byte, sealed against
// shrinking and writing, sent back over the socket.
std::string memfdAnswer(size_t size) {
    const int fd = memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return "memfd_create:" + errnoName(errno);
    auto fail = [&](const char* what) {
        const std::string said = std::string(what) + ":" + errnoName(errno);
        close(fd);
        return said;
    };
    if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        return fail("ftruncate");
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return fail("mmap");
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(map)[i] = static_cast<uint8_t>(i);
    munmap(map, size);
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return fail("F_ADD_SEALS");
    char line[] = "ok\n";
    iovec part{line, 3};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    const ssize_t sent = sendmsg(kSocket, &message, MSG_NOSIGNAL);
    close(fd);
    return sent == 3 ? "" : "sendmsg:" + errnoName(errno);
}

// Code it wrote, or a file's bytes, made executable three ways: a memfd
// written then mapped executable, anonymous memory written then made
// executable, and the file at `path` mapped executable (privately, as a
// library is). Each says "ok" or the error.
std::string runWritten(const std::string& path) {
    const uint8_t ret[] = {0xC3}; // x86-64's return
    std::string said;
    const int memfd = memfd_create("code", MFD_CLOEXEC);
    if (memfd < 0) {
        said = "memfd:" + errnoName(errno);
    } else {
        const bool written = write(memfd, ret, sizeof ret) == 1 && ftruncate(memfd, 4096) == 0;
        void* p = written ? mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, memfd, 0) : MAP_FAILED;
        said = "memfd:" + std::string(p == MAP_FAILED ? errnoName(errno) : "ok");
        if (p != MAP_FAILED)
            munmap(p, 4096);
        close(memfd);
    }
    void* q = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (q != MAP_FAILED) {
        std::memcpy(q, ret, sizeof ret);
        said += " mprotect:" + outcome(mprotect(q, 4096, PROT_READ | PROT_EXEC));
        munmap(q, 4096);
    }
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        said += " file:open:" + errnoName(errno);
    } else {
        void* r = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, file, 0);
        said += " file:" + std::string(r == MAP_FAILED ? errnoName(errno) : "ok");
        if (r != MAP_FAILED)
            munmap(r, 4096);
        close(file);
    }
    return said;
}

// Memory it takes outside its heap: `megabytes` of shared anonymous memory
// touched, or of a memfd written without being mapped.
std::string takeShared(const std::string& how, size_t megabytes) {
    const size_t size = megabytes << 20;
    if (how == "map") {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return "refused " + errnoName(errno);
        for (size_t i = 0; i < size; i += 4096)
            static_cast<volatile char*>(p)[i] = 1;
        return "ok"; // kept
    }
    const int fd = memfd_create("held", MFD_CLOEXEC);
    if (fd < 0)
        return "refused " + errnoName(errno);
    std::vector<char> piece(1 << 20, 1);
    for (size_t i = 0; i < megabytes; ++i)
        if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
            return "refused " + errnoName(errno);
    return "ok"; // kept, unmapped
}

std::vector<uint8_t> bytesAfter(const std::string& count) {
    std::vector<uint8_t> bytes(std::strtoul(count.c_str(), nullptr, 10));
    if (!readWhole(bytes.data(), bytes.size()))
        bytes.clear();
    return bytes;
}

// The picture's size and the pixel a quarter in from its top left.
std::string decode(const std::vector<uint8_t>& bytes) {
    pw::gfx::SpanSource source(bytes);
    const pw::gfx::Decoded decoded = pw::gfx::decodePicture(source, {}, {});
    if (!decoded.image)
        return "refused " + decoded.why;
    const pw::gfx::Image& image = *decoded.image;
    const pw::gfx::Pixel p = image.pixelAt(image.pixelWidth() / 4, image.pixelHeight() / 4);
    return std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight()) + " " +
           std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

// The root's name and how many elements are below it.
std::string parseXml(const std::vector<uint8_t>& bytes) {
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                  "probe.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return "refused";
    xmlNodePtr root = xmlDocGetRootElement(doc);
    const std::string said = std::string(reinterpret_cast<const char*>(root->name)) + " " +
                             std::to_string(xmlChildElementCount(root));
    xmlFreeDoc(doc);
    return said;
}

// Drawn on white at its own size: the pixels darker than mid-grey, -1 when
// it was not drawn.
long svgInk(const std::vector<uint8_t>& bytes) {
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), nullptr);
    if (!handle)
        return -1;
    double width = 0, height = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    long dark = 0;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            if (((pixel >> 8) & 0xff) < 128) // green, of a grey
                ++dark;
        }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return drawn ? dark : -1;
}

std::string drawSvg(const std::vector<uint8_t>& bytes) {
    const long ink = svgInk(bytes);
    return ink >= 0 ? "ink " + std::to_string(ink) : "failed";
}

std::string selfPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    return self;
}

// Launches a probe with `arguments` and lives until its socket closes.
int parent(const std::vector<std::string>& arguments) {
    std::string why;
    auto child = pw::process::launchConfined({selfPath(), arguments, {}}, &why);
    if (!child) {
        answer("refused: " + why);
        return 3;
    }
    answer("child " + std::to_string(child->pid));
    // Its first line says it confined itself, unless it waits to.
    bool waits = false;
    for (const std::string& a : arguments)
        waits = waits || a == "--wait-first";
    std::string line;
    if (!waits) {
        for (char c; read(child->socket, &c, 1) == 1 && c != '\n';)
            line += c;
        answer("relayed " + line);
    }
    while (readLine(line)) {
    }
    return 0;
}

std::string obey(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "ping")
        return "pong";

    if (word == "read")
        return openFile(rest, O_RDONLY);
    if (word == "create")
        return openFile(rest, O_WRONLY | O_CREAT | O_EXCL);
    if (word == "write")
        return openFile(rest, O_WRONLY);
    if (word == "readwrite")
        return openFile(rest, O_RDWR);
    if (word == "truncate")
        return openFile(rest, O_RDONLY | O_TRUNC);
    if (word == "unlink")
        return outcome(unlink(rest.c_str()));
    if (word == "mkdir")
        return outcome(mkdir(rest.c_str(), 0755));
    if (word == "connect")
        return connectTo(std::atoi(rest.c_str()));
    if (word == "unix-socket")
        return outcome(socket(AF_UNIX, SOCK_STREAM, 0));
    if (word == "socketpair") {
        int pair[2];
        return outcome(socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    }
    if (word == "environ")
        return environment();
    if (word == "cwd") {
        char here[PATH_MAX];
        return getcwd(here, sizeof here) ? here : errnoName(errno);
    }
    if (word == "fds")
        return openDescriptors();
    if (word == "stdout")
        return outcome(static_cast<int>(write(1, "x", 1)));
    if (word == "read-fd") {
        char some[64] = {};
        const ssize_t n = pread(std::atoi(rest.c_str()), some, sizeof some - 1, 0);
        return n >= 0 ? std::string(some, static_cast<size_t>(n)) : errnoName(errno);
    }
    if (word == "exec") {
        char* argv[] = {const_cast<char*>(rest.c_str()), nullptr};
        char* none[] = {nullptr};
        execve(rest.c_str(), argv, none);
        return errnoName(errno);
    }
    if (word == "signal-parent")
        return outcome(kill(getppid(), 0));
    if (word == "own-socket-to-parent")
        return outcome(fcntl(kSocket, F_SETOWN, getppid()));
    if (word == "alloc")
        return allocate(std::strtoul(rest.c_str(), nullptr, 10));
    if (word == "shared-map" || word == "shared-memfd")
        return takeShared(word == "shared-map" ? "map" : "memfd", std::strtoul(rest.c_str(), nullptr, 10));
    if (word == "executable-memory") {
        // Writable and executable at once; then written, made executable.
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const std::string both = p == MAP_FAILED ? errnoName(errno) : "ok";
        void* q = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED)
            return "no memory";
        return "mmap:" + both + " mprotect:" + outcome(mprotect(q, 4096, PROT_READ | PROT_EXEC));
    }
    if (word == "seal-code") {
        std::string why;
        return pw::process::forbidNewCode(&why) ? "ok" : "refused: " + why;
    }
    if (word == "run-written")
        return runWritten(rest);
    if (word == "spin") {
        answer("spinning");
        pw::process::allowCpuFor(std::strtod(rest.c_str(), nullptr));
        spin();
    }
    if (word == "memfd")
        return memfdAnswer(std::strtoul(rest.c_str(), nullptr, 10));
    if (word == "dlopen") {
        void* library = dlopen(rest.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* error = library ? nullptr : dlerror();
        return library ? "ok" : std::string("refused ") + (error ? error : "");
    }
    if (word == "decode")
        return decode(bytesAfter(rest));
    if (word == "xml")
        return parseXml(bytesAfter(rest));
    if (word == "svg")
        return drawSvg(bytesAfter(rest));
    return "unknown " + word;
}

} // namespace

int main(int argc, char** argv) {
    pw::process::Confinement confinement;
    confinement.inherited = {0};
    confinement.memoryBytes = 512ull << 20;
    confinement.cpuSeconds = 30;
    confinement.fileBytes = 64ull << 20;
    // /etc/fonts/conf.d links to /usr/share/fontconfig/conf.avail: Landlock
    // judges the file linked to.
    confinement.readable = {"/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts", "/usr/share/fontconfig",
                            "/var/cache/fontconfig"};
    bool waitFirst = false, stay = false, free = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--handed") {
            for (int k = 0; k < std::atoi(next); ++k)
                confinement.inherited.push_back(3 + k);
            ++i;
        } else if (a == "--memory") {
            confinement.memoryBytes = std::strtoull(next, nullptr, 10) << 20;
            ++i;
        } else if (a == "--file-bytes") {
            confinement.fileBytes = std::strtoull(next, nullptr, 10) << 20;
            ++i;
        } else if (a == "--cpu") {
            confinement.cpuSeconds = static_cast<uint32_t>(std::atoi(next));
            ++i;
        } else if (a == "--readable") {
            confinement.readable.push_back(next);
            ++i;
        } else if (a == "--no-memfds") {
            confinement.memfds = false;
        } else if (a == "--wait-first") {
            waitFirst = true;
        } else if (a == "--unconfined") {
            free = true;
        } else if (a == "--stay") {
            stay = true;
        } else if (a == "--parent") {
            return parent(std::vector<std::string>(argv + i + 2, argv + argc));
        }
    }
    if (waitFirst) {
        ucred launcher{};
        socklen_t size = sizeof launcher;
        getsockopt(kSocket, SOL_SOCKET, SO_PEERCRED, &launcher, &size);
        char byte;
        // At the end, its parent is dying: its descriptors close before
        // the kernel hands its children to another. It confines itself
        // once that is done, when its parent has died before it, as asked.
        if (!readWhole(&byte, 1))
            while (getppid() == launcher.pid)
                poll(nullptr, 0, 1);
    }
    if (free) {
        answer("unconfined");
    } else {
        std::string why;
        const auto confined = pw::process::confineSelf(confinement, &why);
        if (!confined) {
            answer("refused: " + why);
            return 3;
        }
        answer("confined landlock=" + std::to_string(confined->landlock) +
               " abi=" + std::to_string(confined->landlockAbi));
    }
    std::string line;
    while (readLine(line)) {
        const std::string said = obey(line);
        if (!said.empty())
            answer(said);
    }
    while (stay)
        pause();
    return 0;
}
