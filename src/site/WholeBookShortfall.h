#pragma once
// Books whose last whole-book download ended short (a failed step, or
// chapters that could not be fetched), with the share of what it asked for
// that was stored. Kept in the settings table, so a partial book still shows
// it after a restart; a whole-book download that ends whole takes the book
// off. Read once per home folder, then answered from memory (the shelf asks
// for every tile it fills).
#include <cstdint>
#include <map>
#include <optional>

namespace pw {

class WholeBookShortfall {
public:
    // The share stored, 0 up to (not including) 1, of a book that ended short.
    static std::optional<double> of(int64_t rzBookId);
    static void record(int64_t rzBookId, double storedShare);
    static void clear(int64_t rzBookId);

private:
    static std::map<int64_t, double>& books();
    static void save();
};

} // namespace pw
