// EpubBook::open: a book read by confined workers (reading/worker). The book
// the reader holds keeps only what the workers' answers said, once checked:
// its title, its spine's weights, its contents, and for each chapter read
// its text and marks, whose pictures a page asks of the book's picture
// workers.

#include "reading/epub/EpubBook.h"

#include "reading/ReadingLimits.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/EpubTitles.h"
#include "reading/worker/WorkerPictures.h"

#include <atomic>
#include <mutex>

namespace pw {

namespace {

using namespace worker;

constexpr const char* kChapterUnreadable = "读取章节失败";

// The words a worker's refusal may carry to the user; any other is the
// worker's own and is not shown.
std::string shownWord(const std::string& said, const char* otherwise) {
    for (const char* word : {EpubBook::kNotEpub, EpubBook::kEncrypted, EpubBook::kTooManyChapters, kChapterUnreadable})
        if (said == word)
            return said;
    return otherwise;
}

// A job whose answer's body `decode` reads as it comes, into `into`.
template <typename T, typename Decode>
void readBodyInto(Job& job, uint64_t most, std::optional<T>& into, Decode decode) {
    job.memoryBytes = limits::kJobMemoryBytes;
    job.body.most = most;
    job.body.take = [&into, decode](PayloadReader& in, std::string& why) {
        into = decode(in, &why);
        return into.has_value();
    };
}

// An opened book, as its answer comes.
void openedInto(Job& job, std::optional<OpenedBook>& into) {
    readBodyInto(job, limits::kMaxOpenedBytes, into,
                 [](PayloadReader& in, std::string* why) { return decodeOpened(in, why); });
}

class WorkerEpubBook final : public EpubBook {
public:
    WorkerEpubBook(std::shared_ptr<const WorkerFile> file, std::unique_ptr<BookWorker> reads, OpenedBook opened,
                   std::shared_ptr<BookMemory> memory)
        : m_reads(std::move(reads)), m_pictures(std::make_shared<PictureWorkers>(std::move(file), std::move(memory))),
          m_opened(std::move(opened)) {
        for (const int64_t w : m_opened.weights)
            m_total += w;
    }

    ~WorkerEpubBook() override {
        // Leaving the book ends its reads' worker at once; the pictures'
        // end with the last page that holds them.
        m_reads->close();
    }

    const std::string& title() const override { return m_opened.title; }
    const std::string& author() const override { return m_opened.author; }

    std::optional<gfx::Size> coverSize() const override { return cover(0, 0).size; }
    std::optional<gfx::Image> cover(gfx::Size size) const override {
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        if (w <= 0 || h <= 0)
            return std::nullopt;
        return cover(w, h).image;
    }

    size_t spineCount() const override { return m_opened.weights.size(); }
    size_t statedChapters() const override { return static_cast<size_t>(m_opened.stated); }
    int64_t spineWeight(size_t index) const override {
        return index < m_opened.weights.size() ? m_opened.weights[index] : 0;
    }
    int64_t totalWeight() const override { return m_total; }

    bool contentsCut() const override {
        std::lock_guard lock(m_namedMutex);
        return m_namedCut;
    }

    std::vector<ContentsEntry> contents(const Stop& stopped) const override {
        {
            std::lock_guard lock(m_namedMutex);
            if (m_named)
                return *m_named;
        }
        Job job;
        job.kind = Kind::NameItems;
        job.cpuSeconds = limits::kNamingCpuSeconds;
        job.wanted = wantedWhile(stopped);
        std::optional<std::vector<ContentsEntry>> named;
        const size_t spine = spineCount();
        bool cut = false;
        readBodyInto(job, limits::kMaxOpenedBytes, named, [spine, &cut](PayloadReader& in, std::string* why) {
            return decodeContents(in, spine, why, &cut);
        });
        Reply reply = m_reads->ask(std::move(job));
        if (!reply.answered() || !named)
            return {}; // stopped, or past its bounds (its worker ended): the next asking tries again
        std::lock_guard lock(m_namedMutex);
        m_named = std::move(*named);
        m_namedCut = cut;
        return *m_named;
    }

    std::shared_ptr<const EpubChapter> chapter(size_t index, std::string* error, const Stop& stopped) const override {
        return read(index, error, stopped, false);
    }
    std::shared_ptr<const EpubChapter> chapterStart(size_t index, std::string* error,
                                                    const Stop& stopped) const override {
        return read(index, error, stopped, true);
    }

private:
    // The item, whole or for its first pages (`start`).
    std::shared_ptr<const EpubChapter> read(size_t index, std::string* error, const Stop& stopped, bool start) const {
        auto fail = [error](const std::string& word) -> std::shared_ptr<const EpubChapter> {
            if (error)
                *error = word;
            return nullptr;
        };
        if (index >= spineCount())
            return fail(kChapterUnreadable);
        PayloadWriter payload;
        payload.put<uint64_t>(index);
        // An item asked whole right after the one before it: the reader
        // reads through, and the worker reads the next one while this one's
        // answer is taken (a jump asks nothing ahead, and pays nothing for it).
        const bool through = !start && m_lastWhole.exchange(static_cast<int64_t>(index)) + 1 ==
                                           static_cast<int64_t>(index);
        if (start)
            payload.put<uint8_t>(kChapterStart);
        else if (through && index + 1 < spineCount())
            payload.put<uint8_t>(kChapterThenNext);
        Job job;
        job.worksOn = through && index + 1 < spineCount();
        job.kind = Kind::Chapter;
        job.payload = std::move(payload.bytes());
        job.cpuSeconds = limits::kChapterCpuSeconds;
        job.wanted = wantedWhile(stopped);
        std::optional<EpubChapter> chapter;
        readBodyInto(job, limits::kMaxChapterAnswerBytes, chapter,
                     [](PayloadReader& in, std::string* why) { return decodeChapter(in, why); });
        Reply reply = m_reads->ask(std::move(job));
        if (stopped && stopped())
            return nullptr;
        if (reply.waited == Waited::Answered && reply.head.kind == Kind::Failed)
            return fail(shownWord(reply.why, kChapterUnreadable));
        // Past its CPU seconds or its time, the worker lost, or an answer
        // that does not hold (its worker ended).
        if (!reply.answered() || !chapter)
            return fail(kChapterUnreadable);
        for (TextPicture& p : chapter->marks.pictures)
            p.load = loaderOf(p);
        return std::make_shared<const EpubChapter>(std::move(*chapter));
    }

    static std::function<bool()> wantedWhile(const Stop& stopped) {
        if (!stopped)
            return {};
        return [stopped] { return !stopped(); };
    }

    // A page's picture: asked of the book's picture workers, a drawing that
    // is a page of its own drawn whole (what it puts past its edges too).
    std::function<std::optional<gfx::Image>(const PictureRequest&, PictureCost&)>
    loaderOf(const TextPicture& p) const {
        return [workers = m_pictures, entry = p.fileId - 1, drawing = p.drawing,
                whole = p.wholePage](const PictureRequest& request, PictureCost& cost) {
            return workers->picture(entry, request, drawing, whole, cost);
        };
    }

    PictureAnswer cover(int width, int height) const {
        SizeJob s;
        s.width = width;
        s.height = height;
        PayloadWriter payload;
        payload.put(s);
        Job job;
        job.kind = Kind::Cover;
        job.payload = std::move(payload.bytes());
        job.cpuSeconds = limits::kCoverCpuSeconds;
        return askPixels(*m_reads, std::move(job), width, height);
    }

    std::unique_ptr<BookWorker> m_reads;
    std::shared_ptr<PictureWorkers> m_pictures;
    OpenedBook m_opened;
    int64_t m_total = 0;
    // The last item asked whole (-2: none yet).
    mutable std::atomic<int64_t> m_lastWhole{-2};
    mutable std::mutex m_namedMutex;
    mutable std::optional<std::vector<ContentsEntry>> m_named;
    mutable bool m_namedCut = false;
};

} // namespace

std::shared_ptr<EpubBook> EpubBook::open(const std::string& path, std::string* error) {
    auto fail = [error](const std::string& word) -> std::shared_ptr<EpubBook> {
        if (error)
            *error = word;
        return nullptr;
    };
    // A file that cannot be opened, or a worker lost twice or ended at the
    // open's bounds, or an answer that does not hold: the book could not be
    // read, which says nothing of whether it is an EPUB book. Only the
    // worker's own word says that.
    auto file = WorkerFile::open(path);
    if (!file)
        return fail(kNotRead);
    // The book's workers share one memory.
    auto memory = std::make_shared<BookMemory>(limits::kBookWorkersMemoryBytes);
    auto reads = std::make_unique<BookWorker>(file, true, memory);
    Job job;
    job.kind = Kind::Open;
    job.cpuSeconds = limits::kOpenCpuSeconds;
    std::optional<OpenedBook> opened;
    openedInto(job, opened);
    Reply reply = reads->ask(std::move(job));
    if (reply.waited == Waited::Answered && reply.head.kind == Kind::Failed)
        return fail(shownWord(reply.why, kNotRead));
    if (!reply.answered() || !opened)
        return fail(kNotRead); // its worker ended with an answer that does not hold
    return std::make_shared<WorkerEpubBook>(std::move(file), std::move(reads), std::move(*opened), std::move(memory));
}

namespace worker {

EpubTitles::EpubTitles() = default;

std::optional<std::string> EpubTitles::titleOf(const std::string& path) {
    auto file = WorkerFile::open(path);
    if (!file)
        return std::nullopt;
    if (!m_worker)
        m_worker = std::make_unique<BookWorker>(file, true);
    else
        m_worker->setFile(file);
    Job job;
    job.kind = Kind::Open;
    job.cpuSeconds = limits::kOpenCpuSeconds;
    std::optional<OpenedBook> opened;
    openedInto(job, opened);
    Reply reply = m_worker->ask(std::move(job));
    if (!reply.answered() || !opened)
        return std::nullopt;
    return opened->title;
}

} // namespace worker

} // namespace pw
