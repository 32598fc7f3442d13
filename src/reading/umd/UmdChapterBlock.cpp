#include "reading/umd/UmdChapterBlock.h"

#include "platform/core/Text.h"
#include "reading/ReadingLimits.h"
#include "reading/umd/UmdBytes.h"
#include "reading/umd/UmdException.h"

#include <algorithm>

namespace pw {

namespace {

constexpr uint8_t kOffsetsType = 0x83;
constexpr uint8_t kTitlesType = 0x84;

// A function block of 9 bytes followed by its "$" data block, as read in one
// 18-byte look.
struct Pair {
    bool present = false;   // "#" and the type are there
    bool checked = false;   // the check values at 5..8 and 10..13 agree
    int64_t dataLength = 0; // data block length as stored, 9-byte header included
};

Pair readPair(core::FileHandle& file, int64_t offset, uint8_t type, const char* where) {
    Pair pair;
    const core::Bytes head = umd::readAt(file, offset, 18);
    if (head.size() < 2 || head[0] != '#' || head[1] != type)
        return pair;
    pair.present = true;
    if (head.size() < 18)
        throw UmdException(std::string("UmdChapterBlock ") + where + " - truncated block");
    pair.checked = std::equal(head.begin() + 5, head.begin() + 9, head.begin() + 10);
    pair.dataLength = umd::le32(head, 14);
    return pair;
}

// The data block's length of a pair about to be read: it must hold at least
// its header and end inside the file.
int64_t dataLengthToRead(core::FileHandle& file, int64_t offset, const Pair& pair, const char* where) {
    if (pair.dataLength < 9 || offset + 9 + pair.dataLength > umd::fileSize(file))
        throw UmdException(std::string("UmdChapterBlock ") + where + " - bad block length");
    return pair.dataLength;
}

} // namespace

std::unique_ptr<UmdChapterBlock> UmdChapterBlock::getBlock(const std::string& path, int64_t offset) {
    auto file = core::FileHandle::forReading(path);
    if (!file)
        return nullptr;
    const Pair offsets = readPair(*file, offset, kOffsetsType, "getBlock:Offset:");
    if (!offsets.present)
        return nullptr;
    std::unique_ptr<UmdChapterBlock> block(new UmdChapterBlock(path));
    block->m_isValid = offsets.checked;
    int64_t at = offset;
    if (block->m_isValid) {
        const int64_t stated = (dataLengthToRead(*file, offset, offsets, "getBlock:Offset:") - 9) / 4;
        // Only the chapters a list holds are read; the last of them runs to
        // the end of the content, so the text past them still reads.
        const int64_t count = std::min<int64_t>(stated, static_cast<int64_t>(limits::kBookChaptersListed));
        block->m_chaptersStated = stated;
        const core::Bytes data = umd::readAt(*file, offset + 18, count * 4);
        if (static_cast<int64_t>(data.size()) < count * 4)
            throw UmdException("UmdChapterBlock getBlock:Offset: - truncated chapter offsets");
        block->m_chapterAmount = static_cast<int>(count);
        block->m_listChapterOffset.reserve(static_cast<size_t>(count));
        block->m_listChapterTitlesRange.resize(static_cast<size_t>(count));
        // Offsets out of order, below zero or past the content are kept as
        // stated: each chapter reads what its offset can (see the class).
        for (int64_t i = 0; i < count; ++i)
            block->m_listChapterOffset.push_back(umd::le32(data, static_cast<size_t>(4 * i)));
        block->orderByContent();
        at = offset + 9 + offsets.dataLength;
    }

    // The titles need no check of their own: a valid offsets block vouches
    // for the list.
    const Pair titles = readPair(*file, at, kTitlesType, "getBlock:Offset:");
    if (titles.present && block->m_isValid) {
        const int64_t size = dataLengthToRead(*file, at, titles, "getBlock:Offset:") - 9;
        const int64_t dataStart = at + 18;
        // The titles of the listed chapters lie within their first bytes.
        const int64_t readable = std::min(size, limits::kUmdTitlesBytes);
        const core::Bytes data = umd::readAt(*file, dataStart, readable);
        if (static_cast<int64_t>(data.size()) < readable)
            throw UmdException("UmdChapterBlock getBlock:Offset: - truncated chapter titles");
        size_t i = 0;
        for (int64_t q = 0; q < readable;) {
            const int64_t n = data[static_cast<size_t>(q)];
            if (q + 1 + n > size)
                throw UmdException("UmdChapterBlock getBlock:Offset: - bad chapter title length");
            if (q + 1 + n > readable)
                break;
            if (i < block->m_listChapterTitlesRange.size())
                block->m_listChapterTitlesRange[i] = TitleRange{dataStart + q + 1, n};
            q += n + 1;
            ++i;
        }
        at += 9 + titles.dataLength;
    }
    block->m_offset = at;
    return block;
}

int64_t UmdChapterBlock::getBlockLength(const std::string& path, int64_t offset) {
    auto file = core::FileHandle::forReading(path);
    if (!file)
        return offset;
    const Pair offsets = readPair(*file, offset, kOffsetsType, "getBlockLength:Offset:");
    if (offsets.present && offsets.checked)
        offset += dataLengthToRead(*file, offset, offsets, "getBlockLength:Offset:") + 9;
    const Pair titles = readPair(*file, offset, kTitlesType, "getBlockLength:Offset:");
    if (titles.present && titles.checked)
        offset += dataLengthToRead(*file, offset, titles, "getBlockLength:Offset:") + 9;
    return offset;
}

void UmdChapterBlock::orderByContent() {
    m_contentOrder.clear();
    m_contentOrder.reserve(m_listChapterOffset.size());
    for (size_t i = 0; i < m_listChapterOffset.size(); ++i)
        m_contentOrder.emplace_back(m_listChapterOffset[i], static_cast<int64_t>(i));
    std::sort(m_contentOrder.begin(), m_contentOrder.end());
    m_named.assign(m_listChapterOffset.size(), false);
    for (size_t k = 0; k < m_contentOrder.size(); ++k)
        if (k + 1 == m_contentOrder.size() || m_contentOrder[k + 1].first != m_contentOrder[k].first)
            m_named[static_cast<size_t>(m_contentOrder[k].second)] = true;
}

int64_t UmdChapterBlock::chapterIndexOf(int64_t chapterOffset) const {
    // The last chapter at the offset comes last among those that share it.
    auto it = std::upper_bound(m_contentOrder.begin(), m_contentOrder.end(), std::make_pair(chapterOffset, INT64_MAX));
    if (it == m_contentOrder.begin() || (it - 1)->first != chapterOffset)
        return -1;
    return (it - 1)->second;
}

int64_t UmdChapterBlock::chapterIndexHolding(int64_t contentOffset) const {
    // Offsets below zero hold nothing of the content.
    const auto first = std::lower_bound(m_contentOrder.begin(), m_contentOrder.end(), std::make_pair(int64_t{0}, int64_t{0}));
    if (first == m_contentOrder.end())
        return 0;
    auto it = std::upper_bound(first, m_contentOrder.end(), std::make_pair(contentOffset, INT64_MAX));
    return chapterIndexOf(it == first ? first->first : (it - 1)->first);
}

int64_t UmdChapterBlock::getChapterContentLength(int64_t chapterOffset) const {
    const int64_t i = chapterIndexOf(chapterOffset);
    if (i < 0)
        throw UmdException("UmdChapterBlock getChapterContentLength:  - error chapter offset");
    return getChapterContentLengthAt(i);
}

int64_t UmdChapterBlock::getChapterContentLengthAt(int64_t index) const {
    const int64_t count = static_cast<int64_t>(m_listChapterOffset.size());
    if (index < 0 || index >= count)
        throw UmdException("UmdChapterBlock getChapterContentLengthAt:  - error chapter index");
    if (!m_named[static_cast<size_t>(index)])
        return 0;
    const int64_t offset = m_listChapterOffset[static_cast<size_t>(index)];
    auto next = std::upper_bound(m_contentOrder.begin(), m_contentOrder.end(), std::make_pair(offset, INT64_MAX));
    return next == m_contentOrder.end() ? -1 : next->first - offset;
}

// Chapter to chapter in the order stated, passing the empty chapters whose
// offset names another: each offset is met once, so no turn goes round.
int64_t UmdChapterBlock::nextChapterContentOffset(int64_t chapterOffset) const {
    const int64_t i = chapterIndexOf(chapterOffset);
    if (i < 0)
        return -1;
    for (size_t j = static_cast<size_t>(i) + 1; j < m_listChapterOffset.size(); ++j)
        if (m_named[j])
            return m_listChapterOffset[j];
    return -1;
}

int64_t UmdChapterBlock::prevChapterContentOffset(int64_t chapterOffset) const {
    const int64_t i = chapterIndexOf(chapterOffset);
    for (int64_t j = i - 1; j >= 0; --j)
        if (m_named[static_cast<size_t>(j)])
            return m_listChapterOffset[static_cast<size_t>(j)];
    return -1;
}

std::map<std::string, UmdChapterBlock::TitleRange> UmdChapterBlock::dictChapterTitlesRange() const {
    std::map<std::string, TitleRange> ranges;
    for (size_t i = 0; i < m_listChapterOffset.size() && i < m_listChapterTitlesRange.size(); ++i)
        if (m_listChapterTitlesRange[i])
            ranges[std::to_string(m_listChapterOffset[i])] = *m_listChapterTitlesRange[i];
    return ranges;
}

std::string UmdChapterBlock::getChapterTitle(int64_t chapterOffset) const {
    const int64_t i = chapterIndexOf(chapterOffset);
    return i < 0 ? std::string() : getChapterTitleAt(i);
}

std::string UmdChapterBlock::getChapterTitleAt(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(m_listChapterTitlesRange.size()))
        return {};
    const auto& range = m_listChapterTitlesRange[static_cast<size_t>(index)];
    if (!range)
        return {};
    const core::Bytes bytes = umd::readAt(m_filePath, range->first, range->second);
    return core::text::toUtf8Lenient(umd::utf16le(bytes.data(), bytes.size()));
}

std::vector<std::string> UmdChapterBlock::getAllChapterTitleInOrder() const {
    int64_t first = INT64_MAX;
    int64_t last = 0;
    for (const auto& range : m_listChapterTitlesRange) {
        if (!range)
            continue;
        first = std::min(first, range->first);
        last = std::max(last, range->first + range->second);
    }
    core::Bytes buffer;
    if (first < last)
        buffer = umd::readAt(m_filePath, first, last - first);
    std::vector<std::string> titles;
    titles.reserve(m_listChapterOffset.size());
    for (size_t i = 0; i < m_listChapterOffset.size(); ++i) {
        const auto& range = m_listChapterTitlesRange[i];
        std::string title;
        if (range) {
            const int64_t from = range->first - first;
            const int64_t to = std::min<int64_t>(from + range->second, static_cast<int64_t>(buffer.size()));
            if (from >= 0 && from < to)
                title = core::text::toUtf8Lenient(umd::utf16le(buffer.data() + from, static_cast<size_t>(to - from)));
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

std::map<int64_t, std::string> UmdChapterBlock::getAllChapterTitle() const {
    // Chapters that share an offset: the offset keeps the title of the
    // chapter it names, the last of them.
    std::vector<std::string> inOrder = getAllChapterTitleInOrder();
    std::map<int64_t, std::string> titles;
    for (size_t i = 0; i < inOrder.size(); ++i)
        titles[m_listChapterOffset[i]] = std::move(inOrder[i]);
    return titles;
}

} // namespace pw
