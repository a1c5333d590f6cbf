/*
 * Copies a product folder recursively, handling each entry by its own type: folders are descended
 * into, regular files copied, and links recreated if they stay inside the source. The first
 * failure ends the copy, and its message travels through the error string while false passes back
 * up the calls. What was copied by then stays in place.
 */
#include "ProductTreeCopy.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace zorvane::Install
{

namespace
{
bool isWithin(const fs::path& path, const fs::path& root)
{
    // Compares whole path components, so /a/bc is not within /a/b, while /a/b itself is. Both
    // paths must be canonical, or ".." and links would mislead it.
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

class TreeCopy
{
public:
    TreeCopy(const fs::path& from, std::string& error) : source(from), failure(error) {}

    bool run(const fs::path& to)
    {
        std::error_code ec;
        // Link targets are resolved to canonical form, so the root they are compared with must be
        // too.
        root = fs::canonical(source, ec);
        if (ec)
            return fail(source, ec.message());
        return copyFolder(source, to, 0);
    }

private:
    bool fail(const fs::path& file, const std::string& why)
    {
        failure = file.string() + ": " + why;
        return false;
    }

    bool copyFolder(const fs::path& from, const fs::path& to, int depth)
    {
        if (depth > kMaxProductTreeDepth)
            return fail(from, "folders nest deeper than " + std::to_string(kMaxProductTreeDepth) +
                                  " levels");
        std::error_code ec;
        // Creates one level only, so the parent of the destination has to exist.
        fs::create_directory(to, ec);
        if (ec)
            return fail(to, ec.message());
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            if (!copyEntry(it->path(), to / it->path().filename(), depth))
                return false;
        if (ec)
            return fail(from, ec.message());
        return true;
    }

    bool copyEntry(const fs::path& from, const fs::path& to, int depth)
    {
        std::error_code ec;
        // Looks at the entry itself without following it; otherwise a link to a folder would be
        // copied as a folder, and a link to a parent would recurse.
        const fs::file_status status = fs::symlink_status(from, ec);
        if (ec)
            return fail(from, ec.message());
        switch (status.type())
        {
        case fs::file_type::directory:
            return copyFolder(from, to, depth + 1);
        case fs::file_type::regular:
            // Without an overwrite option this fails if the destination file exists.
            fs::copy_file(from, to, ec);
            return ec ? fail(from, ec.message()) : true;
        case fs::file_type::symlink:
            return copyLink(from, to);
        default:
            return fail(from, "not a file, folder or link; a product holds only those");
        }
    }

    bool copyLink(const fs::path& from, const fs::path& to)
    {
        std::error_code ec;
        const fs::path target = fs::canonical(from, ec);
        if (ec)
            return fail(from, "a link that cannot be followed (" + ec.message() + ")");
        if (!isWithin(target, root))
            return fail(from, "a link to " + target.string() +
                                  ", outside the product folder; copy the file in instead");
        const fs::path linkFolder = fs::canonical(from.parent_path(), ec);
        if (ec)
            return fail(from, ec.message());
        // A relative target makes the link point into the copy: for /p/ui/a leading to /p/img/x it
        // is ../img/x. A chain of links becomes one link to the final target.
        fs::create_symlink(target.lexically_relative(linkFolder), to, ec);
        return ec ? fail(from, ec.message()) : true;
    }

    fs::path source;
    fs::path root;
    std::string& failure;
};
} // namespace

bool copyProductTree(const fs::path& from, const fs::path& to, std::string& error)
{
    return TreeCopy(from, error).run(to);
}

} // namespace zorvane::Install
