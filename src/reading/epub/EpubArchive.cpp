#include "reading/epub/EpubArchive.h"

#include <zip.h>

#include <algorithm>

namespace pw::epub {

std::shared_ptr<EpubArchive> EpubArchive::open(const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return nullptr;
    return std::shared_ptr<EpubArchive>(new EpubArchive(zip));
}

EpubArchive::EpubArchive(zip_t* zip) : m_zip(zip) {}

EpubArchive::~EpubArchive() {
    zip_discard(m_zip);
}

namespace {

zip_int64_t locateIn(zip_t* zip, const std::string& name) {
    zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
    return index;
}

} // namespace

std::optional<uint64_t> EpubArchive::locate(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const zip_int64_t index = locateIn(m_zip, name);
    if (index < 0)
        return std::nullopt;
    return static_cast<uint64_t>(index);
}

std::optional<EpubArchive::Found> EpubArchive::find(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const zip_int64_t index = locateIn(m_zip, name);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(m_zip, static_cast<uint64_t>(index), 0, &st) != 0)
        return std::nullopt;
    Found found{static_cast<uint64_t>(index), (st.valid & ZIP_STAT_SIZE) ? st.size : 0};
    found.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    found.readable = !found.encrypted && found.statedSize <= kMaxEntryBytes &&
                     (!(st.valid & ZIP_STAT_COMP_METHOD) || zip_compression_method_supported(st.comp_method, 0));
    return found;
}

uint64_t EpubArchive::statedSize(uint64_t index) const {
    std::lock_guard lock(m_mutex);
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

uint64_t EpubArchive::entryCount() const {
    std::lock_guard lock(m_mutex);
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::string EpubArchive::name(uint64_t index) const {
    std::lock_guard lock(m_mutex);
    const char* name = zip_get_name(m_zip, index, 0);
    return name ? name : "";
}

EpubArchive::Read EpubArchive::read(uint64_t index) const {
    return readBounded(index, kMaxEntryBytes, true);
}

EpubArchive::Read EpubArchive::readPrefix(uint64_t index, uint64_t limit) const {
    return readBounded(index, std::min(limit, kMaxEntryBytes), false);
}

void EpubArchive::readPieces(uint64_t index, uint64_t limit, size_t firstPiece,
                             const std::function<bool(std::string_view)>& take) const {
    constexpr size_t kPiece = 64 * 1024;
    std::lock_guard lock(m_mutex);
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, 0, &st) != 0 ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE))
        return;
    const uint64_t end = std::min((st.valid & ZIP_STAT_SIZE) ? st.size : 0, limit);
    zip_file_t* file = end > 0 ? zip_fopen_index(m_zip, index, 0) : nullptr;
    if (!file) {
        zip_error_clear(m_zip);
        return;
    }
    std::string piece(std::max<size_t>(1, std::min(firstPiece, kPiece)), '\0');
    uint64_t have = 0;
    while (have < end) {
        const zip_int64_t n = zip_fread(file, piece.data(), std::min<uint64_t>(piece.size(), end - have));
        if (n <= 0)
            break;
        have += static_cast<uint64_t>(n);
        if (!take(std::string_view(piece.data(), static_cast<size_t>(n))))
            break;
        piece.resize(kPiece);
    }
    zip_fclose(file);
}

EpubArchive::Read EpubArchive::readBounded(uint64_t index, uint64_t limit, bool whole) const {
    Read out;
    std::lock_guard lock(m_mutex);
    zip_stat_t st;
    if (zip_stat_index(m_zip, index, 0, &st) != 0)
        return out;
    const uint64_t stated = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        out.status = Status::Encrypted;
        return out;
    }
    const bool prefix = !whole && limit < stated;
    if (whole && stated > kMaxEntryBytes) {
        out.status = Status::Refused;
        return out;
    }
    zip_file_t* file = zip_fopen_index(m_zip, index, 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_zip));
        zip_error_clear(m_zip);
        out.status = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP
                         ? Status::Encrypted
                         : Status::Failed;
        return out;
    }
    // Never more than the entry states: one byte beyond it tells a lie.
    const uint64_t wanted = std::min(stated, limit);
    out.bytes.resize(static_cast<size_t>(wanted));
    uint64_t have = 0;
    bool failed = false;
    while (have < wanted) {
        const zip_int64_t n = zip_fread(file, out.bytes.data() + have, wanted - have);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        have += static_cast<uint64_t>(n);
    }
    bool overlong = false;
    if (!failed && !prefix && have == wanted) {
        // The end of the entry: libzip checks its CRC when it is reached.
        char probe;
        const zip_int64_t n = zip_fread(file, &probe, 1);
        failed = n < 0;
        overlong = n > 0;
    }
    if (zip_fclose(file) != 0 && !prefix)
        failed = true;
    out.bytes.resize(static_cast<size_t>(have));
    if (failed || overlong || (!prefix && have < wanted))
        out.status = have > 0 || overlong ? Status::Damaged : Status::Failed;
    else
        out.status = Status::Ok;
    if (out.status == Status::Failed)
        out.bytes.clear();
    // An empty entry reads as Ok with no bytes.
    return out;
}

} // namespace pw::epub
