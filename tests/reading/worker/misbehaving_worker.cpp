// A reading worker that misbehaves on cue, for the reader's tests: the real
// worker's confinement and serving, but for one kind of request, which it
// answers the way its argument says:
//
//   hold <kind>      waits for ever without working (the reader's deadline ends it)
//   stop <kind>      stops itself (SIGSTOP) at the request and, once the test
//                    lets it go on (SIGCONT), serves it as the real worker
//                    does: a latch a test holds without a clock
//   spin <kind>      works for ever (its CPU seconds end it)
//   hog <kind>       takes memory until its limit stops it
//   die <kind>       ends itself in the middle (SIGKILL)
//   oversize <kind>  answers pixels larger than asked for
//   notmemfd <kind>  answers pixels in the book's own file, which is no memfd
//   unsealed <kind>  answers pixels in a memfd that may still shrink
//   short <kind>     answers pixels in a sealed memfd cut short
//   lies <kind>      answers a chapter whose picture stands outside its text
//   tell <kind>      answers what it was asked for, saying in it the CPU
//                    seconds it was allowed: a book titled with them, a
//                    chapter and a contents row of that text, a picture's
//                    stated width of a thousand times them, pixels whose red
//                    is ten times them
//
// <kind>: open, chapter, names, picture, cover, file.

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
    return Kind::Failed;
}

bool answerWith(int socket, Kind request, const PixelsAnswer& a, int passed) {
    FrameHead head;
    head.kind = Kind::Answered;
    head.request = request;
    PayloadWriter out;
    out.put(a);
    return sendFrame(socket, head, out.bytes(), passed);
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
    return serve(0, *confined, [&](int socket, const FrameHead& head, const std::string& payload, int file) {
        if (head.kind != when)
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
        if (how == "spin") {
            volatile uint64_t n = 0;
            for (;;)
                n = n + 1;
        }
        if (how == "hog") {
            std::vector<char*> held;
            for (size_t i = 0; i < 256; ++i) { // 4 GB at most: past any limit it is held to
                auto* block = static_cast<char*>(std::malloc(16u << 20));
                if (!block)
                    std::abort();
                std::memset(block, 1, 16u << 20);
                held.push_back(block);
            }
            return false; // the limit did not hold: answer as if nothing happened
        }
        if (how == "die")
            raise(SIGKILL);
        if (how == "tell") {
            const std::string said = std::to_string(head.cpuSeconds);
            FrameHead answer;
            answer.kind = Kind::Answered;
            answer.request = head.kind;
            if (head.kind == Kind::Open) {
                PayloadWriter out;
                out.put<uint32_t>(0x504F4231);
                out.putString(said);
                out.putString("");
                out.put<uint64_t>(1);
                out.put<int64_t>(100);
                out.put<uint64_t>(0); // no contents rows
                out.put<uint32_t>(0); // not cut
                return sendFrame(socket, answer, {}, sealedMemfd(out.bytes()).get());
            }
            if (head.kind == Kind::Chapter) {
                EpubChapter c;
                c.text = std::u16string(said.begin(), said.end());
                return sendFrame(socket, answer, {}, sealedMemfd(encodeChapter(c)).get());
            }
            if (head.kind == Kind::NameItems) {
                std::vector<EpubBook::ContentsEntry> rows(1);
                rows[0].title = said;
                return sendFrame(socket, answer, {}, sealedMemfd(encodeContents(rows)).get());
            }
            const auto [width, rows] = askedSize(head, payload);
            PixelsAnswer a;
            a.naturalWidth = static_cast<int32_t>(head.cpuSeconds * 1000);
            a.naturalHeight = 1;
            if (width <= 0 || rows <= 0)
                return answerWith(socket, head.kind, a, -1);
            a.hasPixels = 1;
            a.width = width;
            a.rows = rows;
            MemfdWriter pixels(static_cast<uint64_t>(width) * rows * 4);
            const uint32_t red = static_cast<uint32_t>(head.cpuSeconds * 10) & 0xFF;
            for (int i = 0; i < width * rows; ++i)
                reinterpret_cast<uint32_t*>(pixels.data())[i] = 0xFF000000u | (red << 16);
            return answerWith(socket, head.kind, a, pixels.seal().get());
        }
        const auto [width, rows] = askedSize(head, payload);
        PixelsAnswer a;
        a.hasPixels = 1;
        a.naturalWidth = width;
        a.naturalHeight = rows;
        if (how == "oversize") {
            a.width = width * 2;
            a.rows = rows * 2;
            MemfdWriter pixels(static_cast<uint64_t>(a.width) * a.rows * 4);
            return answerWith(socket, head.kind, a, pixels.seal().get());
        }
        a.width = width;
        a.rows = rows;
        const uint64_t size = static_cast<uint64_t>(width) * rows * 4;
        if (how == "notmemfd")
            return answerWith(socket, head.kind, a, file);
        if (how == "unsealed") {
            UniqueFd memfd(memfd_create("unsealed", MFD_CLOEXEC));
            if (ftruncate(memfd.get(), static_cast<off_t>(size)) != 0)
                return false;
            return answerWith(socket, head.kind, a, memfd.get());
        }
        if (how == "short") {
            MemfdWriter pixels(size / 2);
            return answerWith(socket, head.kind, a, pixels.seal().get());
        }
        if (how == "lies") {
            EpubChapter c;
            c.text = u"一段文字\n";
            TextPicture p;
            p.index = 40; // past the text
            p.pixelSize = {10, 10};
            p.fileId = 1;
            c.marks.pictures.push_back(p);
            FrameHead answer;
            answer.kind = Kind::Answered;
            answer.request = head.kind;
            return sendFrame(socket, answer, {}, sealedMemfd(encodeChapter(c)).get());
        }
        return false;
    });
}
