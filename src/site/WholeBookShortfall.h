#pragma once
// Books whose last whole-book download ended short (a failed step, or
// chapters that could not be fetched), with the number of chapters it left
// missing. Kept in the settings table, so a partial book still shows it after
// a restart; a whole-book download that ends whole takes the book off. Read
// once per home folder, then answered from memory (the shelf asks for every
// tile it fills).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pw {

namespace core {
struct Notification;
}

class WholeBookShortfall {
public:
    struct Mark {
        // Chapters the user may read that are not stored: the free ones and
        // the paid ones the user owns. 0 when not known (a mark kept before
        // the number was).
        int64_t missing = 0;
        // Chapters the download set out to fetch.
        int64_t asked = 0;
        bool operator==(const Mark&) const = default;
    };

    static std::optional<Mark> of(int64_t rzBookId);
    static void record(int64_t rzBookId, Mark mark);
    static void clear(int64_t rzBookId);

    // Reads a whole-book end notice ("lost", "asked" and "boughtUnchecked"):
    // chapters missing mark the book with their number, or without one when
    // the bought chapters could not be checked; a book that ended whole
    // loses its mark, and a failed book with nothing known missing keeps
    // what it had.
    // Answers the book's mark afterwards. It stores only a change, so every
    // listener of the notice may call it, in any order.
    static std::optional<Mark> noteEnd(const core::Notification& notice);

    // The shelf's word for a mark: "缺N章", or "缺章" when N is not known.
    static std::string text(const Mark& mark);

private:
    static std::map<int64_t, Mark>& books();
    static void save();
};

} // namespace pw
