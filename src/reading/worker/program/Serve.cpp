#include "reading/worker/program/Serve.h"

#include "platform/gfx/Picture.h"
#include "platform/process/ProcessBuild.h"
#include "reading/ReadingLimits.h"
#include "reading/epub/EpubArchive.h"
#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubPictureDecodes.h"
#include "reading/epub/EpubPictureSize.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/WorkerChannel.h"
#include "reading/worker/program/WarmBook.h"

#include <cairo.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <ctime>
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
    std::shared_ptr<epub::EpubArchive> archive;
    std::unique_ptr<epub::PictureDecodes> decodes;
    // The item after one the reader read through to, read while the
    // reader took that one's answer; dropped by any other request.
    size_t aheadIndex = SIZE_MAX;
    std::shared_ptr<const EpubChapter> ahead;
};

// The number of the request being answered: every answer carries it.
uint32_t g_answering = 0;
// Whether its own small book was read before it said it was ready.
bool g_warmBookRead = false;

FrameHead answerHead(Kind kind, Kind request) {
    FrameHead head;
    head.kind = kind;
    head.request = request;
    head.number = g_answering;
    return head;
}

bool answer(int socket, Kind request, std::string_view payload) {
    return sendFrame(socket, answerHead(Kind::Answered, request), payload);
}

bool fail(int socket, Kind request, std::string_view word) {
    return sendFrame(socket, answerHead(Kind::Failed, request), word);
}

// An answer with a body: the body over the socket behind its head.
bool answerBody(int socket, Kind request, std::string_view body) {
    return sendBody(socket, answerHead(Kind::Answered, request),
                    [&](PayloadWriter& out) { out.putBytes(body); });
}

// A chapter's text and marks, written straight to the socket as they are
// encoded (tens of megabytes, never held twice).
bool answerChapter(int socket, const EpubChapter& chapter) {
    return sendBody(socket, answerHead(Kind::Answered, Kind::Chapter),
                    [&](PayloadWriter& out) { encodeChapter(chapter, out); });
}

// The pixels of a picture behind its answer, rows packed.
bool answerPixels(int socket, Kind request, const gfx::Decoded& decoded, const std::optional<gfx::Image>& image) {
    PixelsAnswer a;
    a.naturalWidth = decoded.naturalWidth;
    a.naturalHeight = decoded.naturalHeight;
    a.refusal = static_cast<int32_t>(decoded.refusal);
    a.pixelsDecoded = decoded.pixelsDecoded;
    if (!image || image->isNull())
        return sendBody(socket, answerHead(Kind::Answered, request), [&](PayloadWriter& out) { out.put(a); });
    const gfx::Image pixels = image->withScale(1);
    cairo_surface_t* surface = pixels.surface();
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int rows = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    a.width = width;
    a.rows = rows;
    a.hasPixels = 1;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    return sendBody(socket, answerHead(Kind::Answered, request), [&](PayloadWriter& out) {
        out.put(a);
        for (int y = 0; y < rows; ++y) {
            const unsigned char* from = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
            if (!opaque) {
                out.putBytes({reinterpret_cast<const char*>(from), rowBytes});
                continue;
            }
            // A picture without alpha keeps its pixels' fourth byte unset.
            std::memcpy(row.data(), from, rowBytes);
            for (uint32_t& pixel : row)
                pixel |= 0xFF000000u;
            out.putBytes({reinterpret_cast<const char*>(row.data()), rowBytes});
        }
    });
}

// A file read from where it stands, piece by piece.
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

// A picture file's size from its head, read only as far as the size lies.
std::optional<gfx::Size> sizeFromHead(int fd, epub::PictureKind* kind) {
    epub::PictureSizeReader sizing;
    FileSource source(fd);
    std::vector<uint8_t> piece(limits::kPictureFirstPiece);
    uint64_t read = 0;
    size_t n;
    while (read < limits::kPictureSizingBytes && (n = source.read(piece.data(), piece.size())) > 0) {
        read += n;
        if (!sizing.add({reinterpret_cast<const char*>(piece.data()), n}))
            break;
    }
    const auto size = sizing.finish();
    if (kind)
        *kind = sizing.kind();
    if (!size || !(size->width > 0 && size->height > 0))
        return std::nullopt;
    return size;
}

// The book's zip, which holds the book's descriptor from then on: the
// worker holds the book once.
const epub::EpubArchive* archiveOf(Served& s) {
    if (!s.archive && s.file) {
        s.archive = epub::EpubArchive::open(s.file.release());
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
    epub::PictureKind kind{};
    const auto size = sizeFromHead(s.file.get(), &kind);
    if (!size) {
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
    shown.wholeDrawing = kind == epub::PictureKind::Svg;
    auto pixels = gfx::decodePicture(source, shown, limits::bookPictureLimits());
    auto image = std::move(pixels.image);
    pixels.naturalWidth = decoded.naturalWidth;
    pixels.naturalHeight = decoded.naturalHeight;
    return answerPixels(socket, Kind::PictureFile, pixels, image);
}

// A picture from outside the reader: the platform's decode, with the
// reader's limits, at the size asked for, or within the box asked for by the
// size of what it holds (never by the size its head states: a GIF's screen
// may state 65,535 pixels square around a frame of one).
bool serveOutside(int socket, Served& s, std::string_view payload) {
    PayloadReader in(payload);
    OutsideJob job;
    std::string inline_;
    if (!in.get(job) || !in.getString(inline_, kMostRequest) || !in.atEnd())
        return fail(socket, Kind::Decode, "a garbled request");
    // A few bytes come with the request and are read where they stand; more
    // come as the attached file.
    if (inline_.empty() && !s.file)
        return fail(socket, Kind::Decode, "no file");
    FileSource file(s.file ? s.file.get() : -1);
    gfx::SpanSource bytes({reinterpret_cast<const uint8_t*>(inline_.data()), inline_.size()});
    gfx::ByteSource& source = inline_.empty() ? static_cast<gfx::ByteSource&>(file) : bytes;
    auto decoded = gfx::decodePicture(source, job.shown, job.limits);
    auto image = std::move(decoded.image);
    return answerPixels(socket, Kind::Decode, decoded, image);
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
    std::string list, names;
    int lastFile = -1;
    for (int d = 0; d < 1024; ++d) {
        if (fcntl(d, F_GETFD) < 0)
            continue;
        ++a.descriptors;
        list += (list.empty() ? "" : ",") + std::to_string(d);
        // Under the sanitizers standard error stays the caller's, for their
        // reports: a file when the caller's output goes to one, not a book's.
        const bool callersError = process::kSanitizedBuild && d == 2;
        struct stat file {};
        if (!callersError && fstat(d, &file) == 0 && S_ISREG(file.st_mode)) {
            ++a.files;
            a.fileWritable = (fcntl(d, F_GETFL) & O_ACCMODE) != O_RDONLY;
            a.fileOffset = lseek(d, 0, SEEK_CUR);
            lastFile = d;
        }
    }
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        names += (names.empty() ? "" : ",") + std::string(v.substr(0, v.find('=')));
    }
    std::strncpy(a.descriptorList, list.c_str(), sizeof a.descriptorList - 1);
    std::strncpy(a.variables, names.c_str(), sizeof a.variables - 1);
    auto mapErrno = [](void* p, size_t size) {
        if (p == MAP_FAILED)
            return errno;
        munmap(p, size);
        return 0;
    };
    a.fileExecErrno = lastFile < 0 ? EBADF : mapErrno(mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, lastFile, 0), 4096);
    if (lastFile >= 0) {
        struct stat file {};
        const char byte = 0;
        a.fileWriteErrno = errnoOf(static_cast<int>(pwrite(lastFile, &byte, 1, 0)));
        a.fileGrowErrno = fstat(lastFile, &file) == 0 ? errnoOf(ftruncate(lastFile, file.st_size + 4096)) : errno;
        a.fileSeals = fcntl(lastFile, F_GET_SEALS);
    }
    if (void* written = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        written != MAP_FAILED) {
        static_cast<uint8_t*>(written)[0] = 0xC3; // a return
        a.writtenExecErrno = errnoOf(mprotect(written, 4096, PROT_READ | PROT_EXEC));
        munmap(written, 4096);
    }
    const int memfd = memfd_create("code", MFD_CLOEXEC);
    a.memfdErrno = errnoOf(memfd);
    if (memfd >= 0)
        close(memfd);
    if (!getcwd(a.folder, sizeof a.folder))
        a.folder[0] = 0;
    const auto limitOf = [](int resource) {
        rlimit l{};
        return getrlimit(resource, &l) == 0 ? static_cast<uint64_t>(l.rlim_cur) : 0;
    };
    a.warmBookRead = g_warmBookRead ? 1 : 0;
    a.memoryLimit = limitOf(RLIMIT_AS);
    a.cpuLimit = limitOf(RLIMIT_CPU);
    a.fileSizeLimit = limitOf(RLIMIT_FSIZE);
    a.descriptorLimit = limitOf(RLIMIT_NOFILE);
    PayloadWriter out;
    out.put(a);
    return answer(socket, Kind::Probe, out.bytes());
}

// The heap a worker's jobs take their memory from, written once while the
// worker waits as a spare. Memory a process writes for the first time costs
// a page fault every 4 KB, and a fault cost 17 to 140 us on the machines
// measured (a loaded virtual one): a long book's first open in a fresh
// worker had faulted 1,100 times and spent twice a warm open's CPU. Most
// of those were blocks of 128 KB and more (the package's text, the spine's
// and the directory's tables), which the C library maps afresh for each
// and unmaps when freed; blocks up to kOwnMappingBytes now come from the
// heap, and freed memory stays there up to kKeptHeapBytes, so the next
// job finds it written. A spare holds kWarmHeapBytes so (a 3,000-chapter
// book's open takes 3 to 6 MB, and faulted some 50 pages past these).
constexpr size_t kWarmHeapBytes = 4u << 20;
constexpr size_t kKeptHeapBytes = 32u << 20;
constexpr int kOwnMappingBytes = 4 << 20;

void warmHeap() {
    // Written in blocks under kOwnMappingBytes, so they come from the heap,
    // and freed together: the heap keeps them as one free block at its top.
    constexpr size_t kBlock = 1u << 20;
    char* blocks[kWarmHeapBytes / kBlock] = {};
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kBlock - 64));
        if (block) {
            std::memset(block, 0, kBlock - 64);
            asm volatile("" : : "r"(block) : "memory"); // written, whatever the optimiser sees
        }
    }
    for (char* block : blocks)
        std::free(block);
}

void prepareHeap() {
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapBytes));
    warmHeap();
}

// What a job freed goes back once it is much (it would count against the
// next job's memory, and the reader's bound for a book's processes); kept
// otherwise, so the next one does not fault its memory in again. Given
// back, the warm heap is written again, after the answer went out.
void afterJob() {
    process::allowCpuFor(0);
    if (mallinfo2().fordblks > kKeptHeapBytes) {
        malloc_trim(0);
        warmHeap();
    }
}

} // namespace

namespace {

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Whether the request waiting on the socket, if any, asks for item `index`
// whole: the read ahead goes on for it; for any other it stops at once.
// Looked at in place (it stays for the loop to read).
bool waitingAskFor(int socket, size_t index, bool& waiting) {
    constexpr size_t kHead = sizeof(FrameHead);
    char bytes[kHead + sizeof(uint64_t) + 1];
    iovec part{bytes, sizeof bytes};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n;
    while ((n = recvmsg(socket, &message, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    waiting = n != 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (!waiting || static_cast<size_t>(n) < kHead + sizeof(uint64_t))
        return false;
    FrameHead head;
    uint64_t asked = 0;
    std::memcpy(&head, bytes, kHead);
    std::memcpy(&asked, bytes + kHead, sizeof asked);
    if (head.magic != kFrameMagic || head.kind != Kind::Chapter || asked != index)
        return false;
    if (head.payloadBytes == sizeof(uint64_t))
        return true;
    return head.payloadBytes == sizeof(uint64_t) + 1 && static_cast<size_t>(n) == sizeof bytes &&
           static_cast<uint8_t>(bytes[kHead + sizeof(uint64_t)]) != kChapterStart;
}

// Reads item `index` ahead while the reader takes the one before, within a
// chapter's CPU seconds and the memory the reader left it (a read that
// fails, or is stopped, keeps nothing: the request reads it then). A request
// for another item, or the socket's end, stops it within tens of
// microseconds; one for this item lets it finish, and is answered with it.
void readAhead(int socket, Served& s, size_t index) {
    if (!s.book || index >= s.book->spineCount())
        return;
    process::allowCpuFor(limits::kChapterCpuSeconds);
    double lookedAt = 0;
    bool asked = false;
    bool stopped = false;
    const EpubBook::Stop stop = [&] {
        if (asked || stopped)
            return stopped;
        // The socket looked at no more often than this: the parse asks
        // whether to stop every few elements, far more often than a call
        // is worth.
        constexpr double kLookEvery = 50e-6;
        const double now = monotonicSeconds();
        if (now - lookedAt < kLookEvery)
            return false;
        lookedAt = now;
        bool waiting = false;
        asked = waitingAskFor(socket, index, waiting);
        stopped = waiting && !asked;
        return stopped;
    };
    if (stop())
        return;
    auto chapter = s.book->chapter(index, nullptr, stop);
    if (chapter && !stopped) {
        s.aheadIndex = index;
        s.ahead = std::move(chapter);
    }
}

} // namespace

void refuseToServe(int socket, const std::string& why) {
    fail(socket, Kind::Ready, why);
}

int serve(int socket, const process::Confined& confined, const BeforeServing& before, const AfterServing& after) {
    prepareHeap();
    g_warmBookRead = readWarmBook();
    Hello hello;
    hello.landlock = confined.landlock ? 1 : 0;
    PayloadWriter ready;
    ready.put(hello);
    FrameHead head = answerHead(Kind::Ready, Kind::Ready);
    if (!sendFrame(socket, head, ready.bytes()))
        return 0;
    if (after)
        after(head);

    Served s;
    for (;;) {
        std::string payload;
        UniqueFd passed;
        if (!readFrame(socket, head, payload, passed, kMostRequest))
            return 0; // the reader let go
        if (head.cpuSeconds > 0)
            process::allowCpuFor(head.cpuSeconds);
        g_answering = head.number;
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
        if (head.kind != Kind::Chapter) {
            s.ahead.reset();
            s.aheadIndex = SIZE_MAX;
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
            if (!archiveOf(s)) {
                sent = fail(socket, head.kind, EpubBook::kNotEpub);
                break;
            }
            std::string word;
            s.book = EpubBook::openHere(s.archive, s.name, &word);
            sent = s.book ? answerBody(socket, head.kind, encodeOpened(*s.book))
                          : fail(socket, head.kind, word.empty() ? EpubBook::kNotEpub : word);
            break;
        }
        case Kind::Chapter: {
            PayloadReader in(payload);
            uint64_t index = 0;
            uint8_t flags = 0;
            if (!s.book || !in.get(index) || (!in.atEnd() && (!in.get(flags) || flags > kChapterThenNext)) ||
                !in.atEnd()) {
                sent = fail(socket, head.kind, "读取章节失败");
                break;
            }
            std::string word;
            std::shared_ptr<const EpubChapter> chapter;
            if (flags != kChapterStart && s.ahead && s.aheadIndex == index)
                chapter = std::move(s.ahead);
            s.ahead.reset();
            s.aheadIndex = SIZE_MAX;
            if (!chapter)
                chapter = flags == kChapterStart ? s.book->chapterStart(static_cast<size_t>(index), &word)
                                                 : s.book->chapter(static_cast<size_t>(index), &word);
            sent = chapter ? answerChapter(socket, *chapter)
                           : fail(socket, head.kind, word.empty() ? "读取章节失败" : word);
            chapter.reset();
            if (sent && flags == kChapterThenNext)
                readAhead(socket, s, static_cast<size_t>(index) + 1);
            break;
        }
        case Kind::NameItems: {
            if (!s.book) {
                sent = fail(socket, head.kind, "no book open");
                break;
            }
            // Listed first: whether they were cut is known once they are.
            const auto rows = s.book->contents();
            sent = answerBody(socket, head.kind, encodeContents(rows, s.book->contentsCut()));
            break;
        }
        case Kind::Picture:
            sent = servePicture(socket, s, payload);
            break;
        case Kind::Cover:
            sent = serveCover(socket, s, payload);
            break;
        case Kind::PictureFile:
            sent = s.file ? servePictureFile(socket, s, payload) : fail(socket, head.kind, "no file");
            break;
        case Kind::Decode:
            sent = serveOutside(socket, s, payload);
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
        if (after)
            after(head);
    }
}

} // namespace pw::worker
