/*
 * Finds and reads an EPUB's package document from its zip. packageEntry picks the entry named by
 * META-INF/container.xml, or without a container, the zip's one .opf entry. readPackage streams
 * that entry through PackageReader, which tracks the path of open elements to fill a Package with
 * title, author, cover meta id, the manifest indexed by id and the spine, capping both lists.
 * isEncrypted separately reads the encryption list. readDocument is the shared bounded reader that
 * all three go through.
 */
#include "reading/epub/EpubPackage.h"

#include "reading/ReadingLimits.h"
#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cctype>

namespace pw::epub {

namespace {

// The container and the encryption list are small (each read as a tree);
// a package beyond its bound is no book's (it streams by).
std::optional<std::string> readDocument(const EpubArchive& archive, const std::string& entry,
                                        uint64_t limit = limits::kMaxMetaBytes) {
    // The size check uses the size the entry states, so an entry over its limit is never inflated
    // at all.
    const auto index = archive.locate(entry);
    if (!index || archive.statedSize(*index) > limit)
        return std::nullopt;
    auto read = archive.read(*index);
    // A Damaged read still hands back the bytes it produced, so a slightly broken container or
    // package is parsed rather than refused.
    if (read.status != EpubArchive::Status::Ok && read.status != EpubArchive::Status::Damaged)
        return std::nullopt;
    return std::move(read.bytes);
}

bool endsWithNoCase(std::string_view s, std::string_view end) {
    if (s.size() < end.size())
        return false;
    // Only the characters of s are lowered, so end must be given in lower case, as ".opf" is;
    // "Content.OPF" then matches.
    return std::equal(end.begin(), end.end(), s.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

bool ManifestItem::hasProperty(std::string_view property) const {
    size_t start = 0;
    while (start < properties.size()) {
        // Tokens are compared whole: "nav" does not match "navx". Runs of whitespace give empty
        // tokens, which never equal a non-empty property.
        size_t end = properties.find_first_of(" \t\r\n", start);
        if (end == std::string::npos)
            end = properties.size();
        if (std::string_view(properties).substr(start, end - start) == property)
            return true;
        start = end + 1;
    }
    return false;
}

const ManifestItem* Package::item(const std::string& id) const {
    const auto found = byId.find(id);
    // byId holds indexes into manifest, and the pointer returned stays valid only while manifest
    // is not grown.
    return found == byId.end() ? nullptr : &manifest[found->second];
}

bool isEncrypted(const EpubArchive& archive) {
    const auto bytes = readDocument(archive, "META-INF/encryption.xml");
    // A missing, oversized or unreadable list counts as not encrypted.
    if (!bytes)
        return false;
    XmlDoc doc = parseXmlDocument(*bytes);
    if (!doc)
        return false;
    // Font obfuscation hides fonts from copying, not the text: such a book reads.
    static const std::string_view obfuscation[] = {"http://www.idpf.org/2008/embedding",
                                                   "http://ns.adobe.com/pdf/enc#RC"};
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // Only the root's direct children are examined.
    for (const xmlNode* data = root->children; data; data = data->next) {
        if (!isElement(data, "EncryptedData"))
            continue;
        const xmlNode* method = firstChild(data, "EncryptionMethod");
        // An EncryptedData without an EncryptionMethod gives an empty algorithm, which is in
        // neither list, so the book counts as encrypted.
        const std::string algorithm = method ? attribute(method, "Algorithm") : std::string();
        if (std::find(std::begin(obfuscation), std::end(obfuscation), algorithm) == std::end(obfuscation))
            return true;
    }
    return false;
}

std::optional<std::string> packageEntry(const EpubArchive& archive) {
    if (const auto bytes = readDocument(archive, "META-INF/container.xml")) {
        XmlDoc doc = parseXmlDocument(*bytes);
        const xmlNode* rootfiles = doc ? firstChild(xmlDocGetRootElement(doc.get()), "rootfiles") : nullptr;
        std::string chosen;
        for (const xmlNode* r = rootfiles ? rootfiles->children : nullptr; r; r = r->next) {
            if (!isElement(r, "rootfile"))
                continue;
            const std::string path = attribute(r, "full-path");
            // The first rootfile is kept as a fallback. A later one with the package media type
            // replaces it and ends the scan: with rootfiles [a.pdf as application/pdf, b.opf as
            // the package type], b.opf is chosen.
            if (chosen.empty() || attribute(r, "media-type") == "application/oebps-package+xml") {
                chosen = path;
                if (attribute(r, "media-type") == "application/oebps-package+xml")
                    break;
            }
        }
        if (chosen.empty())
            return std::nullopt;
        // Resolving against an empty base normalises the path and refuses one that is absolute,
        // has a scheme or climbs above the root.
        const auto resolved = resolveHref("", chosen);
        if (!resolved)
            return std::nullopt;
        return resolved->entry;
    }
    // No container: a book whose zip holds one package document still reads.
    std::optional<std::string> found;
    const uint64_t count = archive.entryCount();
    for (uint64_t i = 0; i < count; ++i) {
        std::string name = archive.name(i);
        // Names that resolveHref refuses, such as "../x.opf", are not candidates.
        if (!endsWithNoCase(name, ".opf") || !resolveHref("", name))
            continue;
        if (found)
            return std::nullopt; // which one would be a guess
        found = std::move(name);
    }
    return found;
}

namespace {

// The package as it streams by: element names under <package> tell where
// each piece stands.
class PackageReader final : public MarkupHandler {
public:
    // m_entry is a reference, so the caller's string must outlive the reader; readPackage keeps it
    // alive for the whole call.
    explicit PackageReader(const std::string& entry) : m_entry(entry) { restart(); }

    void restart() override {
        m_package = Package();
        m_package.entry = m_entry;
        m_open.clear();
        m_taking = nullptr;
        m_sawRoot = false;
    }

    void startElement(std::string_view name, const MarkupAttributes& a) override {
        m_open.emplace_back(name);
        // Depth 1 is the root, 2 a section such as metadata or spine, and 3 the items this reader
        // keeps.
        const size_t depth = m_open.size();
        if (depth == 1) {
            // Any root other than package leaves m_sawRoot false, so everything below is ignored
            // and result gives nullopt.
            m_sawRoot = name == "package";
            return;
        }
        if (m_sawRoot && depth == 2 && name == "spine")
            m_package.tocId = std::string(a.get("toc"));
        if (!m_sawRoot || depth != 3)
            return;
        const std::string_view section = m_open[1];
        if (section == "metadata") {
            // Only the first title and creator are taken; once the package field is filled, later
            // ones are skipped.
            if (name == "title" && m_package.title.empty())
                m_taking = &m_title;
            else if (name == "creator" && m_package.author.empty())
                m_taking = &m_author;
            else if (name == "meta" && a.get("name") == "cover" && m_package.metaCoverId.empty())
                m_package.metaCoverId = std::string(a.get("content"));
        } else if (section == "manifest" && name == "item" && m_package.manifest.size() >= limits::kMaxManifestItems) {
            // The caps are checked before the branches that store: once the manifest is full,
            // further items only set cut.
            m_package.cut = true;
        } else if (section == "spine" && name == "itemref" && m_package.spine.size() >= limits::kMaxSpineItems) {
            m_package.cut = true;
            ++m_package.spineLeftOut;
        } else if (section == "manifest" && name == "item") {
            ManifestItem item;
            item.id = std::string(a.get("id"));
            // An item without an id is dropped, and for a duplicate id the first item wins.
            if (item.id.empty() || m_package.byId.count(item.id))
                return;
            // An href that does not resolve leaves entry empty, but the item is still kept and
            // indexed.
            if (const auto resolved = resolveHref(m_entry, a.get("href")))
                item.entry = resolved->entry;
            item.mediaType = std::string(a.get("media-type"));
            item.properties = std::string(a.get("properties"));
            // The index is recorded before push_back, so it is the new item's position.
            m_package.byId.emplace(item.id, m_package.manifest.size());
            m_package.manifest.push_back(std::move(item));
        } else if (section == "spine" && name == "itemref") {
            // linear is true unless the attribute is exactly "no".
            m_package.spine.push_back({std::string(a.get("idref")), a.get("linear") != "no"});
        }
    }

    void endElement() override {
        // Text gathered for a title or creator is settled when its depth-3 element closes: spaces
        // are collapsed, and the buffer is cleared for the other field.
        if (m_open.size() == 3 && m_taking) {
            std::string text = collapsedSpaces(*m_taking);
            (m_taking == &m_title ? m_package.title : m_package.author) = std::move(text);
            m_taking->clear();
            m_taking = nullptr;
        }
        if (!m_open.empty())
            m_open.pop_back();
    }

    void characters(std::string_view utf8) override {
        // Each field collects at most about 64 KiB of text; later text is dropped.
        if (m_taking && m_taking->size() < 64 * 1024)
            m_taking->append(utf8);
    }

    std::optional<Package> result() {
        if (!m_sawRoot)
            return std::nullopt;
        return std::move(m_package);
    }

private:
    const std::string& m_entry;
    Package m_package;
    std::vector<std::string> m_open;
    std::string m_title, m_author;
    std::string* m_taking = nullptr;
    bool m_sawRoot = false;
};

} // namespace

std::optional<Package> readPackage(const EpubArchive& archive, const std::string& entry) {
    const auto bytes = readDocument(archive, entry, limits::kMaxPackageBytes);
    if (!bytes)
        return std::nullopt;
    PackageReader reader(entry);
    // streamXml's result is not consulted, so a package that breaks partway still yields what was
    // read before the break, provided its root was package.
    streamXml(*bytes, reader);
    return reader.result();
}

} // namespace pw::epub
