#pragma once
// The Debian packages that binaries need at run time, from the libraries they link against.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvane_tool
{

// A Depends field for binaries: dpkg-shlibdeps's (with minimum versions), run in workDir,
// where it is given the debian/control it expects; else, without dpkg-shlibdeps or when it
// fails, the packages that own what ldd resolves. Nothing, with the reason in error, when
// neither works.
std::optional<std::string> sharedLibraryDepends(const std::vector<std::filesystem::path>& binaries,
                                                const std::filesystem::path& workDir,
                                                std::string& error);

} // namespace zorvane_tool
