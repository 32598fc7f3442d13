#pragma once

#include <filesystem>

namespace pw::core {

// Copies a regular file to `to` (made or replaced), its holes kept: the
// stretches of NUL bytes a sparse file does not store stay unstored in the
// copy, which reads byte for byte as the file does. Where the file system
// tells no holes, every byte is copied. False when the copy could not be made
// whole (a partial copy is left for the caller to remove).
bool copyFileKeepingHoles(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace pw::core
