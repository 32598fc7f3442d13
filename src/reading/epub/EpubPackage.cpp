#include "reading/epub/EpubPackage.h"

#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cctype>

namespace pw::epub {

namespace {

// Container, package and contents documents are small; one beyond this is no
// book's.
constexpr uint64_t kMaxDocumentBytes = 16ull << 20;

std::optional<std::string> readDocument(const EpubArchive& archive, const std::string& entry) {
    const auto index = archive.locate(entry);
    if (!index || archive.statedSize(*index) > kMaxDocumentBytes)
        return std::nullopt;
    auto read = archive.read(*index);
    if (read.status != EpubArchive::Status::Ok && read.status != EpubArchive::Status::Damaged)
        return std::nullopt;
    return std::move(read.bytes);
}

bool endsWithNoCase(std::string_view s, std::string_view end) {
    if (s.size() < end.size())
        return false;
    return std::equal(end.begin(), end.end(), s.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

bool ManifestItem::hasProperty(std::string_view property) const {
    size_t start = 0;
    while (start < properties.size()) {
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
    return found == byId.end() ? nullptr : &manifest[found->second];
}

bool isEncrypted(const EpubArchive& archive) {
    const auto bytes = readDocument(archive, "META-INF/encryption.xml");
    if (!bytes)
        return false;
    XmlDoc doc = parseXmlDocument(*bytes);
    if (!doc)
        return false;
    // Font obfuscation hides fonts from copying, not the text: such a book reads.
    static const std::string_view obfuscation[] = {"http://www.idpf.org/2008/embedding",
                                                   "http://ns.adobe.com/pdf/enc#RC"};
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    for (const xmlNode* data = root->children; data; data = data->next) {
        if (!isElement(data, "EncryptedData"))
            continue;
        const xmlNode* method = firstChild(data, "EncryptionMethod");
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
            if (chosen.empty() || attribute(r, "media-type") == "application/oebps-package+xml") {
                chosen = path;
                if (attribute(r, "media-type") == "application/oebps-package+xml")
                    break;
            }
        }
        if (chosen.empty())
            return std::nullopt;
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
        if (!endsWithNoCase(name, ".opf") || !resolveHref("", name))
            continue;
        if (found)
            return std::nullopt; // which one would be a guess
        found = std::move(name);
    }
    return found;
}

std::optional<Package> readPackage(const EpubArchive& archive, const std::string& entry) {
    const auto bytes = readDocument(archive, entry);
    if (!bytes)
        return std::nullopt;
    XmlDoc doc = parseXmlDocument(*bytes);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!isElement(root, "package"))
        return std::nullopt;
    Package package;
    package.entry = entry;

    if (const xmlNode* metadata = firstChild(root, "metadata")) {
        for (const xmlNode* m = metadata->children; m; m = m->next) {
            if (m->type != XML_ELEMENT_NODE)
                continue;
            const std::string_view name = localName(m);
            if (name == "title" && package.title.empty()) {
                package.title = collapsedText(m);
            } else if (name == "creator" && package.author.empty()) {
                package.author = collapsedText(m);
            } else if (name == "meta" && attribute(m, "name") == "cover" && package.metaCoverId.empty()) {
                package.metaCoverId = attribute(m, "content");
            }
        }
    }

    if (const xmlNode* manifest = firstChild(root, "manifest")) {
        for (const xmlNode* i = manifest->children; i; i = i->next) {
            if (!isElement(i, "item"))
                continue;
            ManifestItem item;
            item.id = attribute(i, "id");
            if (item.id.empty() || package.byId.count(item.id))
                continue;
            if (const auto resolved = resolveHref(entry, attribute(i, "href")))
                item.entry = resolved->entry;
            item.mediaType = attribute(i, "media-type");
            item.properties = attribute(i, "properties");
            package.byId.emplace(item.id, package.manifest.size());
            package.manifest.push_back(std::move(item));
        }
    }

    if (const xmlNode* spine = firstChild(root, "spine")) {
        package.tocId = attribute(spine, "toc");
        for (const xmlNode* r = spine->children; r; r = r->next) {
            if (!isElement(r, "itemref"))
                continue;
            package.spine.push_back({attribute(r, "idref"), attribute(r, "linear") != "no"});
        }
    }
    return package;
}

} // namespace pw::epub
