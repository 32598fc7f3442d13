#pragma once

// A zip file written through libzip, entry by entry in the order added: what
// the EPUB test books are packed with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw::test {

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Deflated unless stored.
    void add(std::string name, std::string bytes, bool stored = false);
    // An entry made only while the zip is written, and let go after: a book of
    // thousands of chapters never stands whole in memory.
    void addMade(std::string name, std::function<std::string()> make);
    // head, then size - head - tail filler bytes, then tail, produced as
    // libzip reads it: an entry far larger than memory should hold.
    void addFilled(std::string name, std::string head, uint64_t size, char filler, std::string tail);

    bool write(const std::filesystem::path& path, std::string* problem = nullptr);

    struct Entry;

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace pw::test
