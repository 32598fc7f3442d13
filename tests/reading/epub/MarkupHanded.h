#pragma once

// What a test looks at before it lets a crafted document reach the parser,
// and how it stops a read that passes its bounds: a guard that lets a start
// tag of hundreds of thousands of attributes through (the parser compares
// each with every other, in one call no stop check reaches) fails here with
// a message rather than in minutes; a read whose parser's work passes twice
// any bound is stopped by its stop check, the parser's work being counted
// as it goes.

#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubMarkupGuard.h"
#include "reading/epub/EpubXml.h"

#include <zip.h>

#include <algorithm>
#include <string>

namespace pw::test {

// The parser is handed no more of a document than this, however it is written.
inline constexpr uint64_t kMostParsedBytes = 17000000;
// A start tag the parser is handed holds no more attributes than this.
inline constexpr size_t kMostAttributesHanded = 1000;

// An entry's bytes as the zip holds them.
inline std::string entryBytes(const std::string& path, const std::string& entry) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    std::string out;
    zip_stat_t st;
    if (zip_stat(zip, entry.c_str(), 0, &st) == 0)
        if (zip_file_t* file = zip_fopen(zip, entry.c_str(), 0)) {
            out.resize(static_cast<size_t>(st.size));
            if (zip_fread(file, out.data(), st.size) != static_cast<zip_int64_t>(st.size))
                out.clear();
            zip_fclose(file);
        }
    zip_discard(zip);
    return out;
}

// The most '=' between a '<' and the next '<' or '>' in what the guard hands
// either parser of the document, outside what each parser reads as no
// markup (XML's comments and CDATA sections, which a character XML rejects
// ends; HTML's comments): no start tag it reads holds more attributes.
inline size_t mostAttributesHanded(const std::string& bytes) {
    const epub::MarkupText text(bytes, 1ull << 30);
    size_t most = 0;
    for (const auto syntax : {epub::MarkupSyntax::Xml, epub::MarkupSyntax::Html}) {
        const std::string handed = epub::GuardedMarkup(text, syntax).text();
        auto rejected = [](unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
        size_t count = 0;
        bool inTag = false;
        for (size_t i = 0; i < handed.size(); ++i) {
            const char c = handed[i];
            const bool comment = handed.compare(i, 4, "<!--") == 0;
            const bool cdata = syntax == epub::MarkupSyntax::Xml && handed.compare(i, 9, "<![CDATA[") == 0;
            if (comment || cdata) {
                const size_t end = std::min(handed.find(comment ? "-->" : "]]>", i), handed.size());
                size_t k = i + 4;
                while (k < end && (syntax == epub::MarkupSyntax::Html || !rejected(static_cast<unsigned char>(handed[k]))))
                    ++k;
                i = k;
                inTag = false;
            } else if (c == '<') {
                inTag = true;
                count = 0;
            } else if (c == '>') {
                inTag = false;
            } else if (c == '=' && inTag) {
                most = std::max(most, ++count);
            }
        }
    }
    return most;
}

// The parser's work since it was made, and a stop check that ends a read
// once that work passes twice what any bound lets through.
class ParserWork {
public:
    epub::MarkupWork spent() const {
        const epub::MarkupWork now = epub::markupWork();
        return {now.bytes - m_before.bytes, now.defaulted - m_before.defaulted,
                now.endTagSearch - m_before.endTagSearch};
    }
    EpubBook::Stop stop() {
        return [this] {
            const epub::MarkupWork now = spent();
            m_stopped = m_stopped || now.bytes > 2 * kMostParsedBytes || now.endTagSearch > 2 * kMostParsedBytes;
            return m_stopped;
        };
    }
    // The stop check ended the read.
    bool stopped() const { return m_stopped; }

private:
    epub::MarkupWork m_before = epub::markupWork();
    bool m_stopped = false;
};

} // namespace pw::test
