#pragma once
// A product folder's files as last seen, to tell when the author changed one: the preview and
// an instance in a host reload from it. The log an instance writes there, and hidden and backup
// files of editors, are not the product.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace zorvane
{

class ProductFileWatch
{
public:
    explicit ProductFileWatch(std::filesystem::path folder);

    // The first file (relative to the folder) that changed, appeared or went since the last
    // call or the construction; empty when none did.
    std::string changed();

    // Files beyond this many are not looked at (a folder of samples is not the page).
    static constexpr size_t kMaxFiles = 2000;

private:
    using Stamp = std::pair<std::filesystem::file_time_type, std::uintmax_t>;
    std::map<std::string, Stamp> snapshot() const;

    std::filesystem::path folder;
    std::map<std::string, Stamp> seen;
};

} // namespace zorvane
