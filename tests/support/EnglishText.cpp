/*
 * Holds a fixed set of English paragraphs and joins them into test text. englishStory gives the
 * paragraphs once, in order. englishBook repeats them once per chapter, and each chapter starts at
 * a different paragraph. The paragraphs are stored as char8_t literals so that their bytes are
 * UTF-8 whatever the execution character set is. Each one becomes a std::string on the way out,
 * with a newline after it. Neither function keeps any state between calls.
 */
#include "support/EnglishText.h"

#include <iterator>

namespace pw::test {

namespace {

// The order here is the story's order, and englishBook rotates through it by chapter number, so
// reordering changes which paragraph opens every chapter. Besides ASCII, the paragraphs hold curly
// quotes, an em dash and accented letters, which are multi-byte in UTF-8.
const char8_t* const kParagraphs[] = {
    u8"The lighthouse keeper woke before the gulls, as he had every morning for eleven years, and lay still for a moment listening to the sea. It was calm. The long swell came in from the west and broke softly on the rocks below the tower, and somewhere far off a bell buoy rang twice and was quiet.",
    u8"He dressed in the dark, climbed the hundred and twelve steps to the lamp room, and wound the clockwork that turned the lens. Then he went down again, lit the stove, and set the kettle on it. There was bread from Tuesday, a little butter, and the last of the marmalade his sister had sent at Christmas.",
    u8"\"You will be lonely out there,\" she had written in her first letter, and in every letter since. He had never found a way to tell her that he was not. The island was small, but it was full of things that needed doing: the lamp, the logbook, the rain gauge, the garden behind the wall where he grew potatoes and a few stubborn onions.",
    u8"On the morning the boat came early, he was on his knees among the onions. He heard the engine before he saw it, a low uneven knocking that carried across the water, and he stood up and wiped his hands on his trousers and walked down to the landing.",
    u8"It was not the supply boat. It was smaller, painted a faded green, and the man at the tiller was a stranger: young, bareheaded, with a canvas bag at his feet and an oilskin coat far too large for him. He brought the boat alongside neatly enough and threw up a line, and the keeper caught it and made it fast.",
    u8"\"Good morning,\" said the young man. \"I'm told you keep the records here. Weather, tides, ships that pass. Is that right?\"",
    u8"\"Some of them,\" said the keeper. \"Who told you?\"",
    u8"\"The harbourmaster at Carrick. He said you had forty years of logbooks in a cupboard, and that nobody had ever asked to read them.\"",
    u8"That was true, although the keeper had not known that anyone in Carrick knew it. The logbooks were not his; most of them had been written by the two keepers before him, in a hand that slanted steeply to the right and grew smaller as the years went on. He had read them all, slowly, over his first two winters, and had found in them a kind of company.",
    u8"\"Why would you want to read them?\" he asked.",
    u8"The young man climbed onto the landing and stood for a moment with his hands in the pockets of the enormous coat, looking up at the tower. \"Because of a storm,\" he said at last. \"A particular storm, in the autumn of the year my grandfather was born. He used to say the whole coast remembered it, but when I went to look, nobody did. There are no newspapers from that week. The church records are missing a page. I thought the lighthouse might have seen it.\"",
    u8"The keeper considered this. Then he turned and led the way up the path, and the young man followed, and neither of them said anything more until they were inside with the door shut and the kettle beginning, once again, to sing.",
    u8"The cupboard was in the corner of the storeroom, behind a stack of paraffin tins. It took them the best part of an hour to move the tins and another to find the right shelf, and by then the light through the small window had turned from grey to gold. The young man sat on an upturned crate with the book open on his knees and turned the pages with great care, as if they might fall apart, which some of them very nearly did.",
    u8"\"Here,\" he said suddenly. \"October the ninth. Wind rising from the south-west, glass falling fast. Lamp lit at four in the afternoon on account of the darkness.\"",
    u8"He read on in silence. The keeper watched him, and saw his face change as he read, and did not ask. After a while the young man closed the book on his finger and looked up.",
    u8"\"It says a ship came ashore on the north point. It says the keeper went down with a rope, alone, and brought off three men and a boy, and that the boy would not give his name.\" He let out a long breath. \"My grandfather never told anyone his name either. Not until he was very old. He said he had been born twice, and the second time was on an island, in the dark.\"",
    u8"Outside, the tide had turned. The keeper got up and went to the window and stood there for some time, looking at the north point, where the rocks ran out into the water like the back of some great sleeping animal. Then he went back to the stove and made another pot of tea, because it seemed to him that this was a thing that ought to be talked about slowly, and there was no hurry at all.",
    u8"“Well,” said Madame Lefèvre from the café on the quay, when he came back to Carrick with the boat, “did the old man talk to you? He is not naïve, that one—he has read every book the mission ever sent out to him, twice.” She set down a bowl of soup and a heel of bread and would not hear of payment.",
    u8"Years later, when the light was automated and the keeper had gone to live with his sister in a town with no sea in it at all, a parcel came for him: a thin book, bound in blue cloth, with a photograph of the tower on the cover. Inside, on the first page, someone had written in a careful hand: For the one who kept the records, and read them.",
};

// char8_t has the same size and representation as unsigned char, so reinterpreting the pointer
// copies the same UTF-8 bytes up to the terminating zero with no conversion.
std::string fromUtf8(const char8_t* text) {
    return std::string(reinterpret_cast<const char*>(text));
}

} // namespace

// Gives every paragraph in array order, each followed by one newline, so the result ends in a
// newline and has one line per paragraph.
std::string englishStory() {
    std::string out;
    for (const char8_t* p : kParagraphs)
        out += fromUtf8(p) + "\n";
    return out;
}

// Chapter c starts at paragraph c modulo the paragraph count and wraps round to the start. With 19
// paragraphs, chapter 1 opens with the second paragraph and ends with the first, and chapter 19
// opens with the first again. The rotation repeats every 19 chapters. A zero or negative count
// gives an empty string because the loop never runs.
std::string englishBook(int chapters) {
    const size_t count = std::size(kParagraphs);
    std::string out;
    for (int c = 1; c <= chapters; ++c) {
        // Chapters are numbered from 1, so the first heading line is "Chapter 1".
        out += "Chapter " + std::to_string(c) + "\n";
        for (size_t i = 0; i < count; ++i)
            out += fromUtf8(kParagraphs[(i + static_cast<size_t>(c)) % count]) + "\n";
    }
    return out;
}

} // namespace pw::test
