// Files of given types below a directory, for widgets that list files as their items.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <stdexcept>

#include "ZorvaneUtils.h"

namespace zorvane
{

namespace fs = std::filesystem;

namespace
{
// The leading decimal number of text as std::stoi reads it; 0 when there is none or it does
// not fit 32 bits.
long leadingNumber(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    long long value = 0;
    bool digits = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    {
        digits = true;
        value = value * 10 + (text[pos] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (!digits)
        return 0;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<long>(value);
}

struct SortKey
{
    std::string path;
    std::string stem;
    long number;
};

std::vector<std::string> splitTypes(const std::string& fileTypes)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start < fileTypes.size())
    {
        size_t end = fileTypes.find(';', start);
        if (end == std::string::npos)
            end = fileTypes.size();
        tokens.push_back(fileTypes.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// Listings stop this deep below their folder and after this many entries, with a record: a
// folder such as "/" would otherwise be scanned whole, /proc included, at every parse.
constexpr int kMaxListingDepth = 8;
constexpr size_t kMaxListingEntries = 10000;

bool isWithin(const fs::path& path, const fs::path& root)
{
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

fs::path listingDirectory(const std::string& directory)
{
    fs::path path(File::formatPath(directory));
    if (!path.has_root_directory())
    {
        // A relative folder stays inside the product's folder; only an absolute one, which the
        // author wrote out, may lead elsewhere.
        const fs::path productFolder =
            fs::canonical(fs::path(File::getCsdFileAndPath()).parent_path());
        path = fs::canonical(productFolder / path);
        if (!isWithin(path, productFolder))
            throw fs::filesystem_error("outside the product folder", path,
                                       std::make_error_code(std::errc::permission_denied));
    }
    else
        path = fs::canonical(path);
    if (!fs::is_directory(path))
        throw fs::filesystem_error("not a directory", path,
                                   std::make_error_code(std::errc::not_a_directory));
    return path;
}
} // namespace

std::vector<std::string> File::getFilesOfType(const std::string& directory,
                                              const std::string& fileTypes)
{
    const fs::path root = listingDirectory(directory);
    std::vector<std::string> needles;
    for (const auto& token : splitTypes(fileTypes))
    {
        if (token.empty())
            throw std::invalid_argument("empty file type in \"" + fileTypes + "\"");
        needles.push_back(token.substr(1));
    }

    std::vector<SortKey> found;
    size_t visited = 0;
    bool cut = false;
    std::error_code walkError;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                        walkError);
    for (const fs::recursive_directory_iterator end; !walkError && it != end;
         it.increment(walkError))
    {
        const fs::directory_entry& entry = *it;
        if (++visited > kMaxListingEntries)
        {
            cut = true;
            break;
        }
        std::error_code error;
        if (it.depth() >= kMaxListingDepth - 1 && entry.is_directory(error))
        {
            it.disable_recursion_pending();
            cut = true;
        }
        if (!entry.is_regular_file(error))
            continue;
        std::string name = entry.path().filename().string();
        bool matches = std::any_of(needles.begin(), needles.end(),
                                   [&](const std::string& needle)
                                   { return name.find(needle) != std::string::npos; });
        if (!matches)
            continue;
        std::string stem = entry.path().stem().string();
        long number = leadingNumber(stem);
        found.push_back({entry.path().string(), std::move(stem), number});
    }

    if (cut)
        LogInfo() << "Listing " << root.string() << " stopped at " << kMaxListingDepth
                  << " folder levels or " << kMaxListingEntries << " entries";
    else if (walkError)
        LogInfo() << "Listing " << root.string() << " stopped: " << walkError.message();

    // Numbered names in number order, the rest by name. That order is not a strict weak order
    // for every mix of names ("01", "0a", "1"); a merge sort stays within bounds regardless,
    // where an introsort may not.
    std::stable_sort(found.begin(), found.end(),
                     [](const SortKey& a, const SortKey& b)
                     {
                         if (a.number != 0 && b.number != 0)
                             return a.number < b.number;
                         return a.stem < b.stem;
                     });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& key : found)
        paths.push_back(std::move(key.path));
    return paths;
}

} // namespace zorvane
