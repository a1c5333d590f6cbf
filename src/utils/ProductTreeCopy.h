#pragma once
// Copies a product folder for installing. Symbolic links are kept as links when they resolve
// inside the folder (rewritten relative, so the copy points into itself) and refused, by
// name, when they lead outside it, dangle or loop; so are FIFOs, devices and sockets.
#include <filesystem>
#include <string>

namespace zorvane::Install
{

// Folders nest at most this deep below the product folder.
inline constexpr int kMaxProductTreeDepth = 32;

// Copies from (a folder) to to (which must not exist); false with error naming the first
// file that could not be copied and why.
bool copyProductTree(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& error);

} // namespace zorvane::Install
