#pragma once

// The mark a reader shows where a chapter's text stops because the rest could
// not be read or was more than a chapter may hold: the user sees that the
// text is cut there, not that the chapter ends.

namespace pw {

inline constexpr char16_t kChapterDamageNote[] = u"（此处内容已损坏，无法读取）";

} // namespace pw
