#pragma once

// A zip file written through libzip, entry by entry in the order added: what
// the EPUB test books are packed with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
    // The entry added under that name is written under traditional zip
    // encryption (the password is of no matter: a reader has none).
    void encrypt(const std::string& name);

    bool write(const std::filesystem::path& path, std::string* problem = nullptr);

    struct Entry;

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// Rewrites the central directory of the zip at path so that each named entry
// states the uncompressed size given (in a zip64 field past 4 GiB), whatever
// its bytes: the sizes no honest writer states. The entries' data and local
// headers stay as written.
bool stateEntrySizes(const std::filesystem::path& path, const std::map<std::string, uint64_t>& sizes,
                     std::string* problem = nullptr);

} // namespace pw::test
