#pragma once

// The book's package as its container names it: metadata, manifest, spine,
// and whether the book is encrypted.

#include "reading/epub/EpubArchive.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pw::epub {

struct ManifestItem {
    std::string id;
    std::string entry; // empty when its href names something outside the book
    std::string mediaType;
    std::string properties;
    bool hasProperty(std::string_view property) const;
};

struct SpineReference {
    std::string idref;
    bool linear = true;
};

struct Package {
    std::string entry; // the package document's own entry
    std::string title;
    std::string author;
    std::vector<ManifestItem> manifest;
    std::unordered_map<std::string, size_t> byId;
    std::vector<SpineReference> spine;
    std::string tocId;       // the spine's toc (the NCX's id)
    std::string metaCoverId; // <meta name="cover" content="...">
    // Items of the manifest or the spine past what a book keeps
    // (limits::kMaxManifestItems, kMaxSpineItems) were left out.
    bool cut = false;
    // The spine's references past kMaxSpineItems: counted, not kept.
    size_t spineLeftOut = 0;

    const ManifestItem* item(const std::string& id) const;
};

// META-INF/encryption.xml names something other than an obfuscated font.
bool isEncrypted(const EpubArchive& archive);
// The package document's entry, from META-INF/container.xml; without a
// container, the book's one package document when its zip holds one.
std::optional<std::string> packageEntry(const EpubArchive& archive);
std::optional<Package> readPackage(const EpubArchive& archive, const std::string& entry);

} // namespace pw::epub
