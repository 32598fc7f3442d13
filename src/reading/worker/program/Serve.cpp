#include "reading/worker/program/Serve.h"

#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"
#include "reading/epub/EpubArchive.h"
#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubPictureDecodes.h"
#include "reading/epub/EpubPictureSize.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/WorkerChannel.h"

#include <cairo.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace pw::worker {

namespace {

// The most a request may hold: a file's name, a job's numbers.
constexpr uint64_t kMostRequest = 64 * 1024;

struct Served {
    UniqueFd file;
    std::string name;
    std::shared_ptr<EpubBook> book;
    std::shared_ptr<const epub::EpubArchive> archive;
    std::unique_ptr<epub::PictureDecodes> decodes;
};

bool answer(int socket, Kind request, std::string_view payload, int passed = -1) {
    FrameHead head;
    head.kind = Kind::Answered;
    head.request = request;
    return sendFrame(socket, head, payload, passed);
}

bool fail(int socket, Kind request, std::string_view word) {
    FrameHead head;
    head.kind = Kind::Failed;
    head.request = request;
    return sendFrame(socket, head, word);
}

// An answer with a word (empty when all went well) and a body in a memfd.
bool answerBody(int socket, Kind request, std::string_view body) {
    UniqueFd memfd = sealedMemfd(body);
    if (!memfd)
        return fail(socket, request, "no memory for the answer");
    return answer(socket, request, {}, memfd.get());
}

// A chapter's text and marks, written straight into the memfd they are
// passed in (tens of megabytes, never held twice).
bool answerChapter(int socket, const EpubChapter& chapter) {
    UniqueFd memfd = answerMemfd();
    if (!memfd)
        return fail(socket, Kind::Chapter, "no memory for the answer");
    PayloadWriter out(memfd.get());
    encodeChapter(chapter, out);
    if (!out.finish() || !sealAnswer(memfd.get()))
        return fail(socket, Kind::Chapter, "no memory for the answer");
    return answer(socket, Kind::Chapter, {}, memfd.get());
}

// The pixels of a picture, packed into a memfd beside the answer.
bool answerPixels(int socket, Kind request, const gfx::Decoded& decoded, const std::optional<gfx::Image>& image) {
    PixelsAnswer a;
    a.naturalWidth = decoded.naturalWidth;
    a.naturalHeight = decoded.naturalHeight;
    a.refusal = static_cast<int32_t>(decoded.refusal);
    a.pixelsDecoded = decoded.pixelsDecoded;
    PayloadWriter out;
    if (!image || image->isNull()) {
        out.put(a);
        return answer(socket, request, out.bytes());
    }
    const gfx::Image pixels = image->withScale(1);
    cairo_surface_t* surface = pixels.surface();
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int rows = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    MemfdWriter writer(rowBytes * static_cast<size_t>(rows));
    if (!writer.ok())
        return fail(socket, request, "no memory for the pixels");
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    for (int y = 0; y < rows; ++y) {
        uint8_t* to = writer.data() + static_cast<size_t>(y) * rowBytes;
        std::memcpy(to, data + static_cast<size_t>(y) * static_cast<size_t>(stride), rowBytes);
        // A picture without alpha keeps its pixels' fourth byte unset.
        if (opaque)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(to)[x] |= 0xFF000000u;
    }
    UniqueFd memfd = writer.seal();
    if (!memfd)
        return fail(socket, request, "no memory for the pixels");
    a.width = width;
    a.rows = rows;
    a.hasPixels = 1;
    out.put(a);
    return answer(socket, request, out.bytes(), memfd.get());
}

// A file read from where it stands, piece by piece (the reader's own
// descriptor is shared: nothing here moves its offset).
class FileSource final : public gfx::ByteSource {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    size_t read(uint8_t* into, size_t max) override {
        ssize_t n;
        while ((n = pread(m_fd, into, max, m_at)) < 0 && errno == EINTR) {
        }
        if (n <= 0)
            return 0;
        m_at += n;
        return static_cast<size_t>(n);
    }

private:
    int m_fd;
    off_t m_at = 0;
};

const epub::EpubArchive* archiveOf(Served& s) {
    if (!s.archive) {
        const int copy = fcntl(s.file.get(), F_DUPFD_CLOEXEC, 3);
        s.archive = epub::EpubArchive::open(copy);
        if (s.archive)
            s.decodes = std::make_unique<epub::PictureDecodes>(s.archive);
    }
    return s.archive.get();
}

bool servePicture(int socket, Served& s, std::string_view payload) {
    PayloadReader in(payload);
    PictureJob job;
    if (!in.get(job) || !in.atEnd())
        return fail(socket, Kind::Picture, "a garbled request");
    if (!archiveOf(s))
        return fail(socket, Kind::Picture, "not a zip");
    PictureRequest request{job.width, job.height, job.fromRow, job.toRow};
    gfx::Decoded why;
    const auto image = s.decodes->decode(job.entry, request, job.drawing != 0, job.wholeDrawing != 0, &why);
    return answerPixels(socket, Kind::Picture, why, image);
}

bool serveCover(int socket, Served& s, std::string_view payload) {
    PayloadReader in(payload);
    SizeJob job;
    if (!in.get(job) || !in.atEnd())
        return fail(socket, Kind::Cover, "a garbled request");
    if (!s.book)
        return fail(socket, Kind::Cover, "no book open");
    gfx::Decoded decoded;
    const auto size = s.book->coverSize();
    if (!size) {
        decoded.refusal = gfx::Refusal::NotAPicture;
        return answerPixels(socket, Kind::Cover, decoded, std::nullopt);
    }
    decoded.naturalWidth = static_cast<int>(size->width);
    decoded.naturalHeight = static_cast<int>(size->height);
    std::optional<gfx::Image> image;
    if (job.width > 0 && job.height > 0) {
        image = s.book->cover({static_cast<double>(job.width), static_cast<double>(job.height)});
        if (!image)
            decoded.refusal = gfx::Refusal::Damaged;
    }
    return answerPixels(socket, Kind::Cover, decoded, image);
}

bool servePictureFile(int socket, Served& s, std::string_view payload) {
    PayloadReader in(payload);
    SizeJob job;
    if (!in.get(job) || !in.atEnd())
        return fail(socket, Kind::PictureFile, "a garbled request");
    gfx::Decoded decoded;
    struct stat file {};
    if (fstat(s.file.get(), &file) != 0 || static_cast<uint64_t>(file.st_size) > limits::kMaxPictureBytes) {
        decoded.refusal = gfx::Refusal::TooManyBytes;
        return answerPixels(socket, Kind::PictureFile, decoded, std::nullopt);
    }
    // Its size from its head, read only as far as the size lies.
    epub::PictureSizeReader sizing;
    {
        FileSource source(s.file.get());
        std::vector<uint8_t> piece(limits::kPictureFirstPiece);
        uint64_t read = 0;
        size_t n;
        while (read < limits::kPictureSizingBytes && (n = source.read(piece.data(), piece.size())) > 0) {
            read += n;
            if (!sizing.add({reinterpret_cast<const char*>(piece.data()), n}))
                break;
        }
    }
    const auto size = sizing.finish();
    if (!size || !(size->width > 0 && size->height > 0)) {
        decoded.refusal = gfx::Refusal::NotAPicture;
        return answerPixels(socket, Kind::PictureFile, decoded, std::nullopt);
    }
    decoded.naturalWidth = static_cast<int>(size->width);
    decoded.naturalHeight = static_cast<int>(size->height);
    if (job.width <= 0 || job.height <= 0)
        return answerPixels(socket, Kind::PictureFile, decoded, std::nullopt);
    FileSource source(s.file.get());
    gfx::ShownPicture shown;
    shown.width = job.width;
    shown.height = job.height;
    shown.toRow = job.height;
    shown.wholeDrawing = sizing.kind() == epub::PictureKind::Svg;
    auto pixels = gfx::decodePicture(source, shown, limits::bookPictureLimits());
    auto image = std::move(pixels.image);
    pixels.naturalWidth = decoded.naturalWidth;
    pixels.naturalHeight = decoded.naturalHeight;
    return answerPixels(socket, Kind::PictureFile, pixels, image);
}

bool serveProbe(int socket, std::string_view payload) {
    PayloadReader in(payload);
    ProbeJob job;
    std::string variable;
    if (!in.get(job) || !in.getString(variable, 256) || !in.atEnd())
        return fail(socket, Kind::Probe, "a garbled request");
    ProbeAnswer a;
    auto errnoOf = [](int result) { return result >= 0 ? 0 : errno; };
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    a.openErrno = errnoOf(fd);
    if (fd >= 0)
        close(fd);
    fd = open("/tmp/pagewell-reading-probe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    a.writeErrno = errnoOf(fd);
    if (fd >= 0) {
        close(fd);
        unlink("/tmp/pagewell-reading-probe");
    }
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    a.socketErrno = errnoOf(tcp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(job.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.connectErrno = errnoOf(::connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof to));
    if (tcp >= 0)
        close(tcp);
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    char* const none[] = {nullptr};
    a.execErrno = errnoOf(execve("/bin/true", arguments, none));
    a.environment = !variable.empty() && getenv(variable.c_str()) != nullptr;
    for (int d = 0; d < 1024; ++d)
        a.descriptors += fcntl(d, F_GETFD) >= 0;
    if (!getcwd(a.folder, sizeof a.folder))
        a.folder[0] = 0;
    const auto limitOf = [](int resource) {
        rlimit l{};
        return getrlimit(resource, &l) == 0 ? static_cast<uint64_t>(l.rlim_cur) : 0;
    };
    a.dataLimit = limitOf(RLIMIT_DATA);
    a.cpuLimit = limitOf(RLIMIT_CPU);
    a.fileSizeLimit = limitOf(RLIMIT_FSIZE);
    a.descriptorLimit = limitOf(RLIMIT_NOFILE);
    PayloadWriter out;
    out.put(a);
    return answer(socket, Kind::Probe, out.bytes());
}

// What a job freed goes back once it is much (it would count against the
// next job's memory); kept otherwise, so the next one does not fault its
// memory in again.
void afterJob() {
    process::allowCpuFor(0);
    if (mallinfo2().fordblks > (16u << 20))
        malloc_trim(0);
}

} // namespace

void refuseToServe(int socket, const std::string& why) {
    fail(socket, Kind::Ready, why);
}

int serve(int socket, const process::Confined& confined, const BeforeServing& before) {
    Hello hello;
    hello.landlock = confined.landlock ? 1 : 0;
    PayloadWriter ready;
    ready.put(hello);
    FrameHead head;
    head.kind = Kind::Ready;
    head.request = Kind::Ready;
    if (!sendFrame(socket, head, ready.bytes()))
        return 0;

    Served s;
    for (;;) {
        std::string payload;
        UniqueFd passed;
        if (!readFrame(socket, head, payload, passed, kMostRequest))
            return 0; // the reader let go
        if (head.cpuSeconds > 0)
            process::allowCpuFor(head.cpuSeconds);
        bool sent = false;
        if (before && before(socket, head, payload, s.file ? s.file.get() : passed.get())) {
            if (head.kind == Kind::Attach && passed) {
                s = Served{};
                s.file = std::move(passed);
                s.name = payload;
            }
            afterJob();
            continue;
        }
        switch (head.kind) {
        case Kind::Attach:
            if (!passed) {
                sent = fail(socket, head.kind, "no file");
                break;
            }
            s = Served{};
            s.file = std::move(passed);
            s.name = payload;
            sent = answer(socket, head.kind, {});
            break;
        case Kind::Open: {
            if (!s.file) {
                sent = fail(socket, head.kind, EpubBook::kNotEpub);
                break;
            }
            std::string word;
            s.book = EpubBook::openHere(fcntl(s.file.get(), F_DUPFD_CLOEXEC, 3), s.name, &word);
            sent = s.book ? answerBody(socket, head.kind, encodeOpened(*s.book))
                          : fail(socket, head.kind, word.empty() ? EpubBook::kNotEpub : word);
            break;
        }
        case Kind::Chapter: {
            PayloadReader in(payload);
            uint64_t index = 0;
            uint8_t start = 0;
            if (!s.book || !in.get(index) || (!in.atEnd() && (!in.get(start) || start > 1)) || !in.atEnd()) {
                sent = fail(socket, head.kind, "读取章节失败");
                break;
            }
            std::string word;
            const auto chapter = start ? s.book->chapterStart(static_cast<size_t>(index), &word)
                                       : s.book->chapter(static_cast<size_t>(index), &word);
            sent = chapter ? answerChapter(socket, *chapter)
                           : fail(socket, head.kind, word.empty() ? "读取章节失败" : word);
            break;
        }
        case Kind::NameItems:
            sent = s.book ? answerBody(socket, head.kind, encodeContents(s.book->contents(), s.book->contentsCut()))
                          : fail(socket, head.kind, "no book open");
            break;
        case Kind::Picture:
            sent = servePicture(socket, s, payload);
            break;
        case Kind::Cover:
            sent = serveCover(socket, s, payload);
            break;
        case Kind::PictureFile:
            sent = s.file ? servePictureFile(socket, s, payload) : fail(socket, head.kind, "no file");
            break;
        case Kind::Probe:
            sent = serveProbe(socket, payload);
            break;
        default:
            sent = fail(socket, head.kind, "not a request");
            break;
        }
        afterJob();
        if (!sent)
            return 0;
    }
}

} // namespace pw::worker
