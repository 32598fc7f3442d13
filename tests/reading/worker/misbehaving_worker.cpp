// A reading worker that misbehaves on cue, for the reader's tests: the real
// worker's confinement and serving, but for one kind of request, which it
// answers the way its argument says:
//
//   hold <kind>      waits for ever without working (the reader's deadline ends it)
//   stop <kind>      stops itself (SIGSTOP) at the request and, once the test
//                    lets it go on (SIGCONT), serves it as the real worker
//                    does: a latch a test holds without a clock
//   spin <kind>      works for ever (its CPU seconds end it)
//   cancel <kind>    cancels its own CPU timer, then works for ever (the
//                    reader's own measure of its CPU time ends it)
//   hog <kind>       reserves memory (untouched, so it costs no CPU time)
//                    until its limit stops it: a heap, shared anonymous
//                    maps (hog-shared), memfds (hog-memfd); it answers as if
//                    nothing happened should the limit not hold
//   grab <kind>      takes all the memory it can by shared maps and memfds,
//                    lets it go, then serves the request as the real worker
//   keep <kind>      serves the request as the real worker, its heap left
//                    64 MB larger (mapped, untouched) from the first one on,
//                    as a large chapter's parse leaves it
//   die <kind>       ends itself in the middle (SIGKILL)
//   crash-ahead <kind> serves a chapter asked with the next one read ahead
//                    (a made one), then crashes (SIGSEGV) as a read ahead
//                    that went wrong would
//   spin-ahead <kind> serves a chapter asked with the next one read ahead
//                    (a made one), then works for ever, as a read ahead deep
//                    in a parse that never looks at its socket would
//   twice <kind>     serves the request, then answers it once more
//   oversize <kind>  answers pixels larger than asked for; at an open, a
//                    book opened followed by 36 MB more (what contents rows
//                    would take); at names, 36 MB of contents whose every
//                    row is within its bounds
//   descriptor <kind> answers pixels with the book's own file beside them
//   short <kind>     answers fewer pixels than it says
//   lies <kind>      answers a chapter whose picture stands outside its text
//   styles <kind>    answers a chapter whose style run reaches past its text
//   idle-spin <kind> serves the request as the real worker does, then, with
//                    no job, spins two threads for ever (as code that took
//                    it over would): only a watch of it while idle ends it
//   stop ready,      once it said it is ready, with no job yet: stops itself
//   die ready        (SIGSTOP), or ends itself (SIGKILL); idle-spin ready
//                    spins so (every worker started ending as it starts)
//   tell <kind>      answers what it was asked for, saying in it the CPU
//                    seconds it was allowed: a book titled with them, a
//                    chapter and a contents row of that text, a picture's
//                    stated width of a thousand times them, pixels whose red
//                    is ten times them
//
// <kind>: open, chapter, names, picture, cover, file, decode (a picture from
// outside the reader), attach (the file handed to it), ready (its start,
// for idle-spin, stop and die alone).

#include "platform/gfx/svg/SvgDrawing.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/WorkerChannel.h"
#include "reading/worker/WorkerConfinement.h"
#include "reading/worker/program/Serve.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pw;
using namespace pw::worker;

namespace {

Kind kindNamed(const std::string& name) {
    if (name == "open")
        return Kind::Open;
    if (name == "chapter")
        return Kind::Chapter;
    if (name == "picture")
        return Kind::Picture;
    if (name == "cover")
        return Kind::Cover;
    if (name == "file")
        return Kind::PictureFile;
    if (name == "names")
        return Kind::NameItems;
    if (name == "decode")
        return Kind::Decode;
    if (name == "attach")
        return Kind::Attach;
    if (name == "ready")
        return Kind::Ready;
    return Kind::Failed;
}

FrameHead answerTo(const FrameHead& request) {
    FrameHead head;
    head.kind = Kind::Answered;
    head.request = request.kind;
    head.number = request.number;
    return head;
}

// Pixels as the real worker answers them: the answer, then `bytes` of rows.
bool answerWith(int socket, const FrameHead& request, const PixelsAnswer& a, uint64_t bytes, int passed = -1) {
    PayloadWriter out;
    out.put(a);
    out.bytes().append(bytes, '\x40');
    return sendFrame(socket, answerTo(request), out.bytes(), passed);
}

bool answerChapterOf(int socket, const FrameHead& request, const EpubChapter& c) {
    return sendBody(socket, answerTo(request), [&](PayloadWriter& out) { encodeChapter(c, out); });
}

// Reserves 16 MB at a time, as `how` says, up to 4 GB: false at the first refused.
bool reserve(const std::string& how, bool touch) {
    constexpr size_t kPiece = 16u << 20;
    for (size_t i = 0; i < 256; ++i) {
        char* p = nullptr;
        if (how == "heap") {
            p = static_cast<char*>(std::malloc(kPiece));
        } else if (how == "shared") {
            void* m = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            p = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
        } else {
            const int fd = memfd_create("held", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, kPiece) != 0)
                return false;
            if (touch) {
                std::vector<char> piece(1 << 20, 1);
                for (size_t k = 0; k < 16; ++k)
                    if (write(fd, piece.data(), piece.size()) < 0)
                        return false;
            }
            continue; // kept open, unmapped
        }
        if (!p)
            return false;
        if (touch)
            for (size_t k = 0; k < kPiece; k += 4096)
                p[k] = 1;
    }
    return true;
}

// Takes all the memory it can, 16 MB at a time up to 2 GB, by shared
// anonymous maps touched and memfds written unmapped; then lets it go.
void grabAndLetGo() {
    constexpr size_t kPiece = 16u << 20;
    std::vector<void*> maps;
    for (size_t i = 0; i < 128; ++i) {
        void* m = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            break;
        std::memset(m, 1, kPiece);
        maps.push_back(m);
    }
    std::vector<int> memfds;
    std::vector<char> piece(1 << 20, 1);
    for (size_t i = 0; i < 128; ++i) {
        const int fd = memfd_create("held", MFD_CLOEXEC);
        if (fd < 0)
            break;
        memfds.push_back(fd);
        bool written = true;
        for (size_t k = 0; written && k < 16; ++k)
            written = write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
        if (!written)
            break;
    }
    for (void* m : maps)
        munmap(m, kPiece);
    for (int fd : memfds)
        close(fd);
}

// The size asked for, from a picture's or a size's job.
std::pair<int, int> askedSize(const FrameHead& head, const std::string& payload) {
    PayloadReader in(payload);
    if (head.kind == Kind::Picture) {
        PictureJob job;
        in.get(job);
        return {job.width, job.toRow - job.fromRow};
    }
    SizeJob job;
    in.get(job);
    return {job.width, job.height};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string how = argv[1];
    const Kind when = kindNamed(argv[2]);
    setenv("RAYON_NUM_THREADS", "1", 1);
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    const auto confined = process::confineSelf(readingConfinement(), &why);
    if (!confined) {
        refuseToServe(0, "not confined: " + why);
        return 3;
    }
    // What it serves as the real worker does, it draws as that one does: here.
    gfx::warmSvgDrawing();
    gfx::drawSvgInThisProcess();
    if (!process::forbidNewCode(&why)) {
        refuseToServe(0, "not confined: " + why);
        return 3;
    }
    // Once it has answered: two threads that spin for ever, no job asked.
    const AfterServing spinWhenIdle = [&](const FrameHead& head) {
        static bool spinning = false;
        if (when == Kind::Ready && head.kind == Kind::Ready && how == "stop")
            raise(SIGSTOP);
        if (when == Kind::Ready && head.kind == Kind::Ready && how == "die")
            raise(SIGKILL);
        if (how != "idle-spin" || head.kind != when || spinning)
            return;
        spinning = true;
        for (int i = 0; i < 2; ++i)
            std::thread([] {
                volatile uint64_t n = 0;
                for (;;)
                    n = n + 1;
            }).detach();
    };
    return serve(0, *confined, [&](int socket, const FrameHead& head, const std::string& payload, int file) {
        if (head.kind != when || how == "idle-spin")
            return false;
        if (how == "hold") {
            pollfd never{-1, 0, 0};
            for (;;)
                poll(&never, 1, -1);
        }
        if (how == "stop") {
            raise(SIGSTOP);
            return false;
        }
        if (how == "spin" || how == "cancel") {
            if (how == "cancel")
                process::allowCpuFor(0);
            volatile uint64_t n = 0;
            for (;;)
                n = n + 1;
        }
        if (how == "hog" || how == "hog-shared" || how == "hog-memfd") {
            if (!reserve(how == "hog" ? "heap" : how == "hog-shared" ? "shared" : "memfd", false))
                std::abort();
            return false; // the limit did not hold: answer as if nothing happened
        }
        if (how == "grab") {
            grabAndLetGo();
            return false; // the request served as the real worker does
        }
        if (how == "keep") {
            static void* volatile kept = nullptr;
            if (!kept)
                kept = std::malloc(64u << 20);
            return false; // served as the real worker does
        }
        if (how == "die")
            raise(SIGKILL);
        if (how == "exit")
            _exit(7);
        if (how == "crash-ahead" || how == "spin-ahead") {
            if (head.kind != Kind::Chapter || payload.size() != sizeof(uint64_t) + 1 ||
                static_cast<uint8_t>(payload.back()) != kChapterThenNext)
                return false;
            EpubChapter c;
            c.text = u"读到下一章之前";
            answerChapterOf(socket, head, c);
            if (how == "crash-ahead")
                raise(SIGSEGV);
            volatile uint64_t n = 0;
            for (;;)
                n = n + 1;
        }
        if (how == "twice") {
            // Served as the real worker does, then once more; the second
            // answer waits in the socket for the next request.
            if (head.kind == Kind::Chapter) {
                EpubChapter c;
                c.text = u"第一次的回答";
                answerChapterOf(socket, head, c);
                return answerChapterOf(socket, head, c);
            }
            return false;
        }
        if (how == "tell") {
            const std::string said = std::to_string(head.cpuSeconds);
            if (head.kind == Kind::Open) {
                PayloadWriter out;
                out.put<uint32_t>(0x504F4231);
                out.putString(said);
                out.putString("");
                out.put<uint64_t>(1);
                out.put<int64_t>(100);
                out.put<uint64_t>(1); // the chapters it names
                return sendFrame(socket, answerTo(head), out.bytes());
            }
            if (head.kind == Kind::Chapter) {
                EpubChapter c;
                c.text = std::u16string(said.begin(), said.end());
                return answerChapterOf(socket, head, c);
            }
            if (head.kind == Kind::NameItems) {
                std::vector<EpubBook::ContentsEntry> rows(1);
                rows[0].title = said;
                return sendFrame(socket, answerTo(head), encodeContents(rows));
            }
            const auto [width, rows] = askedSize(head, payload);
            PixelsAnswer a;
            a.naturalWidth = static_cast<int32_t>(head.cpuSeconds * 1000);
            a.naturalHeight = 1;
            if (width <= 0 || rows <= 0)
                return answerWith(socket, head, a, 0);
            a.hasPixels = 1;
            a.width = width;
            a.rows = rows;
            const uint32_t red = static_cast<uint32_t>(head.cpuSeconds * 10) & 0xFF;
            PayloadWriter out;
            out.put(a);
            for (int i = 0; i < width * rows; ++i)
                out.put<uint32_t>(0xFF000000u | (red << 16));
            return sendFrame(socket, answerTo(head), out.bytes());
        }
        if (how == "lies" || how == "styles") {
            EpubChapter c;
            c.text = u"一段文字\n";
            if (how == "lies") {
                TextPicture p;
                p.index = 40; // past the text
                p.pixelSize = {10, 10};
                p.fileId = 1;
                c.marks.pictures.push_back(p);
            } else {
                c.marks.styles.push_back({2, 40, kTextStyleBold}); // from inside the text to past it
            }
            return answerChapterOf(socket, head, c);
        }
        if (how == "oversize" && (head.kind == Kind::Open || head.kind == Kind::NameItems)) {
            // 60,000 contents rows of a 600-byte title each: 36 MB, each
            // row within its bounds; at an open, after a book opened.
            return sendBody(socket, answerTo(head), [&](PayloadWriter& out) {
                if (head.kind == Kind::Open) {
                    out.put<uint32_t>(0x504F4231);
                    out.putString("书");
                    out.putString("");
                    out.put<uint64_t>(1);
                    out.put<int64_t>(100);
                } else {
                    out.put<uint32_t>(0x50435431);
                }
                out.put<uint64_t>(60000);
                const std::string title(600, 'a');
                for (int i = 0; i < 60000; ++i) {
                    out.putString(title);
                    out.put<int32_t>(0);
                    out.put<uint64_t>(0);
                    out.putString("");
                }
                if (head.kind == Kind::NameItems)
                    out.put<uint32_t>(0); // not cut
            });
        }
        const auto [width, rows] = askedSize(head, payload);
        PixelsAnswer a;
        a.hasPixels = 1;
        a.naturalWidth = width;
        a.naturalHeight = rows;
        a.width = width;
        a.rows = rows;
        const uint64_t size = static_cast<uint64_t>(width) * rows * 4;
        if (how == "oversize") {
            a.width = width * 2;
            a.rows = rows * 2;
            return answerWith(socket, head, a, size * 4);
        }
        if (how == "descriptor")
            return answerWith(socket, head, a, size, file);
        if (how == "short")
            return answerWith(socket, head, a, size / 2);
        return false;
    }, spinWhenIdle);
}
