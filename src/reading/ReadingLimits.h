#pragma once

// Every bound a book file is held to, in one place: whatever a book holds
// (crafted, broken or only large), reading it costs what its page shows.
// Each limit says why it stands where it does. The platform's decoders know
// nothing of books: they take their limits as parameters, and the values a
// book's pictures get are the ones here.

#include "platform/gfx/Picture.h"

#include <cstddef>
#include <cstdint>

namespace pw::limits {

// ---- The zip archive of an EPUB book ----

// The most one entry is inflated to when read whole: a chapter or a picture
// of any real book is far below it, and a read never holds more.
inline constexpr uint64_t kMaxZipEntryBytes = 64ull << 20;
// Entries a book's zip may list: the largest real books (a comic of tens of
// thousands of pages) hold under 100,000; each costs its index a few dozen bytes.
inline constexpr uint64_t kMaxZipEntries = 1ull << 18;
// The central directory's bytes, read whole at open: 2^18 entries of names
// over 100 bytes long; a larger one is no book's.
inline constexpr uint64_t kMaxZipDirectoryBytes = 32ull << 20;
// Distinct central directories walked while choosing among end records:
// every record naming a place on a directory already walked is checked
// against that walk, so a comment of false records costs a few walks at most.
inline constexpr size_t kMaxZipDirectoryWalks = 4;
// Deflate makes at most 258 bytes of two bits (a one-bit length and a one-bit
// distance code): an entry stating more than this many times its compressed
// bytes states a lie.
inline constexpr uint64_t kMaxDeflateRatio = 1032;
// What one read from the book's file takes at a time while an entry inflates:
// large enough that a chapter costs one or two reads, small enough that many
// streams open at once cost little.
inline constexpr size_t kZipReadPiece = 64 * 1024;

// ---- Markup (XHTML, the package, the contents) ----

// The bytes of one document the parser is handed; a chapter past them is cut
// there. A whole novel in one file is some 12 MB; 16 MB of the densest
// markup (empty elements) parse in about half a second.
constexpr uint64_t kMaxMarkupBytes = 16ull << 20;
// A doctype's internal subset reaches the parser as its entity declarations
// alone (the rest sets attribute defaults and content models, which reading
// never uses and which the parser checks at every tag); of those, as many
// as the XHTML DTDs declare several times over, in as many bytes.
constexpr size_t kMaxSubsetEntities = 1024;
constexpr uint64_t kMaxSubsetBytes = 256 * 1024;
// One element's attributes, and the bytes of its start tag: no book's element
// has more than a few dozen (the parser compares each with every other), and
// the longest is an inline drawing's path.
constexpr size_t kMaxAttributes = 64;
constexpr uint64_t kMaxStartTagBytes = 1ull << 20;
// The open elements libxml2's HTML parser looks through, in all, for end
// tags that close none (each looks through every one): broken books have a
// few thousand such tags a few dozen deep.
constexpr uint64_t kMaxEndTagSearch = 16ull << 20;
// Declared entities expand to at most as much text again as the document
// holds, and never less than this (nor more than the bytes a document may
// have): a book's own entities (a name, a mark used throughout) stay far
// below it, and neither an entity used a hundred thousand times nor one
// nested ten deep of ten can make a chapter of a hundred million characters.
// Each use counts its text and each reference followed inside it.
constexpr uint64_t kLeastEntityText = 1ull << 20;
// The container and the encryption list are small (each read as a tree).
constexpr uint64_t kMaxMetaBytes = 1ull << 20;
// A package, navigation document or NCX past this is no book's.
constexpr uint64_t kMaxPackageBytes = 16ull << 20;
constexpr uint64_t kMaxContentsBytes = 16ull << 20;
// How much of a spine item names it, for contents made from its headings.
constexpr uint64_t kNamingBytes = 16 * 1024;
// Spine items, manifest items and contents rows a book keeps; past them the
// rest is left out. A long web novel has some 3,000 to 10,000 chapters, each
// one row, with its pictures and styles in the manifest; reading through
// this many tiny chapters takes seconds.
constexpr size_t kMaxSpineItems = 32 * 1024;
constexpr size_t kMaxManifestItems = 128 * 1024;
constexpr size_t kMaxContentsRows = 64 * 1024;

// ---- One chapter: what its text and marks may become ----

// Everything a spine item becomes counts, in UTF-16 units, against one
// budget: its text (a picture's parts' characters too) and each mark at what
// it weighs beside its characters. Spent, the chapter ends there, damaged. A
// whole novel of Latin text in one file (12 MB, some 12 million units) reads
// whole; the budget's text is 32 MB, read in well under a second.
constexpr uint64_t kChapterBudgetUnits = 16ull << 20;
// A mark weighs what it takes to make and keep, at some 15 ns and two bytes a
// unit of text. A bold or italic run: its record.
constexpr uint64_t kStyleRunUnits = 24;
// An anchor: its entry in the chapter's map (a node looked up at random),
// besides its name's bytes.
constexpr uint64_t kAnchorUnits = 64;
// A picture: its record, loader and alt text, besides its characters.
constexpr uint64_t kPictureUnits = 64;
// A heading, a table row, a list item: a paragraph of its own to lay out.
constexpr uint64_t kBlockUnits = 8;
// Indents a line takes for the quotes and lists it stands in: more than a
// phone's line holds are no book's.
constexpr int kMaxIndentLevels = 8;
// The characters a page is laid out from: the window widened for narrow
// letters, and the run before a page that ends a long paragraph, read back to
// the paragraph's start, go no further. A page of the smallest Latin text on
// a tablet holds some 7,000 characters; a paragraph or a word of millions
// costs what a page of it shows.
constexpr int64_t kMaxPageWindowUnits = 8 * 1024;
// The pages a chapter entered going back is paged for from its start (off
// the main thread, each page as a turn lays it out): a chapter of the
// chapter budget in pages of a hundred characters. Past them its pages are
// laid out back from its end, as a jump's are.
constexpr size_t kMaxPagedPages = 256 * 1024;
// The pages a chapter entered going back is paged for where the turn asks
// for them, on the main thread, at a millisecond or so each: a chapter of
// more is paged off the main thread while the turn waits.
constexpr size_t kPagesPagedAtOnce = 16;

// ---- Pictures: a page's budget and the decoders' ----

// What one chapter may inflate to learn the sizes of the pictures it names
// that no chapter read before it named: a picture whose size lies past that
// (a JPEG's frame header after megabytes of metadata, the thousandth picture
// of a chapter naming thousands) is refused, its alt text shown.
inline constexpr uint64_t kPictureSizingBytes = 8ull << 20;
// The first piece of a picture read for its size: a PNG's and a GIF's size
// lie in it, and most JPEGs' and SVGs'; the rest comes only as far as the
// size lies.
inline constexpr size_t kPictureFirstPiece = 4 * 1024;
// An SVG page in the spine is read for the one bitmap it may only wrap (a
// cover page) when it is no larger than this: such a wrapper is a few hundred
// bytes, and a larger drawing draws itself.
inline constexpr uint64_t kSvgWrapperBytes = 1ull << 20;

// One picture is refused before anything of it is read past its size (its
// alt text shows) when what its file states passes these.
// Its file's bytes: a decode inflates its entry only as far as the rows
// asked for need, but a picture of a pixel padded with megabytes of nothing
// is refused unread. A photograph for a tablet's page weighs a few MB, a
// 768 x 16,000 strip as PNG less than ten.
constexpr uint64_t kMaxPictureBytes = 16ull << 20;
// The pixels a bitmap states: its rows down to a band's last are decoded
// (PNG's and GIF's come in order) before they are scaled to what the page
// shows. 16 M holds a 768 x 16,000 strip and a 4,000 x 4,000 photograph; a
// GIF stating 65535 x 65535 is refused. A drawing (SVG) is drawn at the size
// shown, whatever it states.
constexpr uint64_t kMaxPicturePixels = 16ull << 20;

// What a book's picture may state and become, and what decoding it may cost.
constexpr gfx::DecodeLimits bookPictureLimits() {
    gfx::DecodeLimits l;
    // A strip taller than this is no book's picture; a tall one is made a band at a time.
    l.maxSide = 16384;
    // What a page admits a bitmap for, from the size it states (kMaxPicturePixels).
    l.maxPixels = kMaxPicturePixels;
    // Made at once: a page of the largest screen at scale 2 (1536 x 2048) with room to spare.
    l.maxShownPixels = 8ull << 20;
    // What a page admits a picture's file for (kMaxPictureBytes): never read past it.
    l.maxSourceBytes = kMaxPictureBytes;
    // ICC profiles and EXIF stay under 1 MB; more before the pixels is a file made to be read.
    l.maxMetadataBytes = 4ull << 20;
    // A progressive photo of 20 MP keeps 60 MB of coefficients; more would pass the reader's 200 MB.
    l.maxWorkBytes = 64ull << 20;
    // libjpeg's progressive script has 10 scans, the most thorough encoders under 20.
    l.maxJpegScans = 32;
    // What drawing one SVG may cost: whatever librsvg draws within these is drawn, whatever its markup
    // holds (no look at it decides what costs too much). A page's drawing takes a tenth of a second to
    // a third and the plainest a few milliseconds; of 12,000 icons, logos and emoji none takes a tenth of
    // this. A runaway stops here. CPU time, not wall time; but the CPU time the kernel counts for the
    // same work grows with the machine's load (at a load of 21 on 8 cores a drawing counted 10 to 20
    // times what it does on an idle machine, and touching 64 MB 0.7 s), so this leaves a page's drawing
    // that room, the first drawing of a fresh process included.
    l.svgCpuSeconds = 4;
    // Its memory is the worker's share for the job (kJobMemoryBytes), apart from the reader's.
    return l;
}

// A picture much taller than wide stands in the text as this many parts at
// most, however tall it states it is: its bands then grow instead.
constexpr int kMaxPictureParts = 1024;

// One page laid out (the shown one, or a neighbour preloaded) spends on its
// pictures at most: bytes of their files read, pixels decoded, pictures
// decoded. Each picture is charged once a page, in the page's order, whether
// its pixels are kept from before or not, so a page always shows the same
// pictures; a picture past what is left shows its alt text in its room.
// Twice the largest picture, so a page of two large ones shows both.
constexpr uint64_t kPageBytesRead = 2 * kMaxPictureBytes;
constexpr uint64_t kPagePixelsDecoded = 2 * kMaxPicturePixels;
// More pictures than a tablet's page has lines at the smallest font.
constexpr int kPagePicturesDecoded = 48;
// The pictures a chapter's first read sizes (reads from their files) before
// its text is handed over: the first page's and the next one's at most, as
// each picture stands in a paragraph of its own. The text stops before the
// next picture that would need sizing, and the rest of the chapter is read
// whole, its pictures sized, while that page is read: a chapter of 100,000
// distinct pictures shows its first page in the time of a plain one.
constexpr size_t kFirstTextPictures = 2 * kPagePicturesDecoded;

// Decodes under way in the whole process (the shown page's, and the
// preloads' of every open book) hold at most this much at once, their files'
// bytes and their pixels counted: a decode past what is left waits for the
// others. One largest picture fits (16 MB read, 64 MB decoded, its scaled
// copy), so the heap stays well under 200 MB whatever a book holds.
constexpr uint64_t kDecodingBytes = 96ull << 20;

// A text's pages keep their pictures' pixels, scaled as shown, for this many
// text areas' worth: the page shown and its two neighbours.
constexpr double kPagesOfPictures = 3;
// A book keeps its last decodes (at the size shown) so a picture named on
// many pages or in many chapters (an ornament, a crafted book's thousands)
// is read and decoded once for a size, not once per page: this many, within
// these bytes (a tablet's page of pixels).
constexpr size_t kBookDecodesKept = 8;
constexpr uint64_t kBookDecodesBytes = 8ull << 20;

// ---- The reading worker: the process that reads an EPUB book's bytes ----
//
// Every byte of an EPUB book that a C library reads (zlib, libxml2, the
// picture decoders, librsvg) is read in a confined worker process
// (reading/worker), which the kernel holds to these limits and the reader
// ends when an answer passes its time or is no longer wanted. Work is held
// in CPU seconds rather than wall time, but a loaded machine changes them
// too: the kernel counted the same drawing 10 to 20 times what it counts on
// an idle machine at a load of 21 on 8 cores (a virtual machine's cores
// shared, fresh memory faulted in slowly). Each allowance leaves a genuine
// job that room at a load of three times the cores (a test loads the
// machine so and reads through a worker), and still stops a runaway within
// a few seconds. The wall-clock deadlines stand only against a worker that
// waits without working, far past what its CPU seconds take on any machine.

// What one job of a worker may map past what the worker held before it:
// a chapter of 16 MB of markup becoming its 32 MB of text and marks (some
// 100 MB at the most), a picture's decode (16 MB read, 64 MB of work, its
// pixels) or a drawing (a page's pixels and a few filters' surfaces of as
// much: each drawing keeps 128 MB wherever it is drawn).
inline constexpr uint64_t kJobMemoryBytes = 128ull << 20;
// What an idle worker may map past what it holds: reading its next request.
inline constexpr uint64_t kIdleWorkerMemoryBytes = 4ull << 20;
// What all the workers of one open book (its reads, its pictures') may map
// together past their size when they were ready, jobs and what they keep
// between jobs counted: one job's worth and some. A job waits for its
// share; the reader sets each worker's share as its address space limit
// (from outside, where the worker cannot undo it). With the reader itself
// and the workers' libraries (shared by them all), a book's whole reading
// stays within 300 MB whatever the book holds.
inline constexpr uint64_t kBookWorkersMemoryBytes = 176ull << 20;
// What the two workers that decode pictures from outside the reader (the
// store's, a download's) may map together past their size when they were
// ready: a drawing's share each at once, and what each keeps between
// pictures. Apart from any book's: a book's reading never waits for them.
inline constexpr uint64_t kOutsideWorkersMemoryBytes = 2 * (kJobMemoryBytes + (32ull << 20));
// A worker's own ceiling, which no share passes: its libraries loaded
// (fonts, drawing) and one job's worth.
inline constexpr uint64_t kWorkerMemoryBytes = 320ull << 20;
// How long a worker kept between jobs for the app's life (those that decode
// pictures from outside the reader) is kept with none, on the shared clock:
// a store page's pictures come a fraction of a second apart and a user
// browsing the store turns a page every few seconds, so a minute with none
// is one of reading or of nothing; the next picture then takes a spare
// (kept ready, warm: no wait) and the spare is started again behind it. A
// process that a crafted picture took over and that waits without working,
// for its next job or for nothing, holds memory (its libraries and what its
// heap keeps, 30 to 60 MB resident) and what it learnt no longer than this.
inline constexpr double kKeptWorkerQuietSeconds = 60;
// What a worker may spend over its whole life, a backstop under each job's
// own allowance: a reader turning pages for hours draws thousands of pictures.
inline constexpr uint32_t kWorkerLifeCpuSeconds = 3600;
// Descriptors a worker may hold: its socket, the book and what the
// libraries open (fonts) at a time.
inline constexpr int kWorkerDescriptors = 32;
// Opening a book (its zip directory, container, package and contents), one
// chapter's read (its markup and the sizes of its pictures), the contents
// named from every item's headings: the largest real books take a fraction
// of a second; a crafted one is cut off here and reads as damaged.
inline constexpr double kOpenCpuSeconds = 8;
inline constexpr double kChapterCpuSeconds = 8;
inline constexpr double kNamingCpuSeconds = 8;
// A cover made for the shelf: one picture's decode (a drawing's too).
inline constexpr double kCoverCpuSeconds = 4;
// One picture's decode or drawing, and a page's pictures together: past
// what is left of the page's, a picture shows its alt text. A page of
// sixty costly drawings costs this, not sixty times a drawing's. A page's
// drawing takes a third of a second at the most on an idle machine.
inline constexpr double kPictureCpuSeconds = 4;
inline constexpr double kPagePicturesCpuSeconds = 8;
// Time an answer may take beyond the CPU seconds it may spend, and a page's
// pictures together: only a worker blocked without working (or a machine
// stopped for the time) reaches them. Counted as the worker's own time:
// what it stood ready for a core of a loaded machine is not counted (a
// worker at a twelfth of a core spends its CPU seconds in twelve times as
// long), up to kLoadedWaitTimes the wait on the wall clock.
inline constexpr double kAnswerWaitSeconds = 30;
inline constexpr double kPagePicturesWaitSeconds = 60;
inline constexpr double kLoadedWaitTimes = 10;
// How long a worker started may take to say it is ready (confined, its
// libraries loaded): only one that hangs at its start waits this long.
inline constexpr double kWorkerReadyWaitSeconds = 60;
// CPU time a request may take past its allowance before the reader ends the
// worker: the worker's own timer ends it first; this stands if it did not.
inline constexpr double kWorkerCpuGraceSeconds = 0.5;
// A worker that has spent no CPU time at all for this long while the reader
// waits for its answer is stuck: stopped (SIGSTOP), or blocked for good. A
// worker at work spends some every few milliseconds, on a machine at any load
// (a loaded one shares its cores, it does not stop them), so only a worker
// that will never answer meets this; it is ended and the job asked again of
// a fresh one, which answers well within ten seconds of the request where
// waiting out the deadline took 38 s.
inline constexpr double kWorkerStuckSeconds = 4;
// What the reader takes from a worker at most: an opened book (its spine and
// contents), a chapter (its budget's text and marks), contents named.
inline constexpr uint64_t kMaxOpenedBytes = 32ull << 20;
inline constexpr uint64_t kMaxChapterAnswerBytes = 128ull << 20;
// A name a worker hands over (a title, an author, a contents row, an
// anchor), and a picture's alt text, in bytes and units: none of a real
// book's is longer; a longer one is cut.
inline constexpr size_t kMaxNameBytes = 4096;
inline constexpr size_t kMaxAltUnits = 4096;

// ---- TXT and UMD books ----

// The chapters a TXT book's index or a UMD book's chapter list holds: rows of
// 60 points that a tap on the handle turns 200 at a time hold the few
// thousand chapters of the longest serials several times over; a list longer
// still is no way to find a place. A book with more lists its first ones.
inline constexpr size_t kBookChaptersListed = 20000;
// A TXT book's index holds them and, of a book with more, the first chapter
// past them, which says the list is cut: a book of exactly as many is not.
inline constexpr size_t kTxtIndexEntries = kBookChaptersListed + 1;
// A TXT chapter title, in UTF-16 units from its match to its line end: a
// heading, not a line of the text that happens to begin like one.
inline constexpr size_t kTxtTitleUnits = 29;
// The most one index entry takes in its file: the title with every unit
// written as a character reference, two 64-bit numbers and the markup.
inline constexpr size_t kTxtIndexEntryBytes = kTxtTitleUnits * 8 + 2 * 20 + 128;
// An index file larger than the listed chapters can make was not written by
// the scan: it is not read, but made again.
inline constexpr uint64_t kTxtIndexBytes = kTxtIndexEntries * kTxtIndexEntryBytes + 4096;
// The UMD titles read: each listed chapter's title is a length byte and at
// most 255 bytes, so titles past these bytes belong to chapters not listed.
inline constexpr int64_t kUmdTitlesBytes = static_cast<int64_t>(kBookChaptersListed) * 256;
// A UMD cover's bytes: a shelf tile's picture; a cover block stated larger is
// no cover, and the book keeps its text.
inline constexpr int64_t kUmdCoverBytes = int64_t{8} << 20;

// The most bytes of a TXT file one chunk holds. A line longer than a chunk is
// read whole up to this many bytes, and a longer one in pieces of it, each
// ending on a character, the next beginning where it ends: the longest line
// of a real book is a few hundred KB, and 4 MB decode to at most 8 MB of text.
inline constexpr int64_t kTxtChunkBytes = int64_t{4} << 20;
// How far into a TXT file the encoding's guess reads for where its text
// begins (past a run of NUL bytes, the holes of a sparse file passed over
// unread) and, from there, for its first byte outside ASCII: a preface or a
// licence is a few KB; a book ASCII so far reads as UTF-8, as ASCII does, and
// so does a book of more NUL bytes than this before its text.
inline constexpr int64_t kTxtEncodingProbeBytes = int64_t{4} << 20;
// The holes of a sparse TXT file mapped when it is opened (two seeks each,
// and a block read on either side for the NULs stored around it), so that a
// percent weighs its text without them; a file of more holes than this
// counts those past them as text. A chunk's reads pass over holes unread and
// read at most kTxtChunkBytes of stored NUL bytes, found where the text
// resumes or not.
inline constexpr int kTxtHolesMapped = 128;
// The most of one UMD chapter's content read, in bytes of UTF-16 (two million
// characters): a real chapter holds a few hundred KB, and a whole novel of two
// million characters in one chapter still reads whole. A chapter longer than
// this shows this much and the damage note, and the chapters after it read.
inline constexpr int64_t kUmdChapterBytes = int64_t{4} << 20;
// The content blocks of a UMD book listed: a chapter offset is a 32-bit number
// and reaches no further than 2 GB of content, 65,536 blocks of 32 KB; blocks
// past them are text no chapter can show.
inline constexpr int64_t kUmdContentBlocks = 65536;
// The compressed bytes of one UMD content block read to inflate it: 32 KB of
// text deflate to 32,791 bytes at the most; a block stated larger is damaged
// (a block of a gigabyte in a sparse file), and its bytes are not read.
inline constexpr int64_t kUmdBlockDataBytes = 64 * 1024;
// Function blocks passed over between two content blocks: a real book puts one
// or two there; more end the content as a gap of other bytes does.
inline constexpr int kUmdBlocksBetweenContent = 8;
// What one turn may inflate passing over UMD chapters that cannot be read
// (four chapters at the most each may read): past it the turn stops at the
// chapter it reached, shown as its title and the damage note, and the next
// turn goes on from there.
inline constexpr int64_t kUmdPassOverBytes = 4 * kUmdChapterBytes;

} // namespace pw::limits
