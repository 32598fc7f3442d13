// Opens arbitrary bytes as a zip and reads every entry every way: each open
// and read must end in an archive, bytes or a status, never a crash, a hang,
// a bad memory access or more bytes than an entry states.

#include "reading/epub/EpubArchive.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pw::epub::EpubArchive;
    const std::string path = "/tmp/pw-fuzz-zip-" + std::to_string(getpid()) + ".zip";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    if (const auto archive = EpubArchive::open(path)) {
        const uint64_t count = archive->entryCount();
        for (uint64_t i = 0; i < count && i < 64; ++i) {
            const std::string name = archive->name(i);
            if (!name.empty() && !archive->find(name))
                abort(); // every entry's own name finds an entry
            const auto read = archive->read(i);
            if (read.bytes.size() > archive->statedSize(i))
                abort();
            (void)archive->readPrefix(i, 7);
            archive->readPieces(i, 1000, 3, [](std::string_view) { return true; });
            if (auto stream = archive->openEntry(i, 5000)) {
                uint8_t piece[333];
                uint64_t total = 0;
                size_t n;
                while ((n = stream->read(piece, sizeof piece)) > 0)
                    total += n;
                if (total > 5000 || total > archive->statedSize(i))
                    abort();
                (void)stream->status();
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
