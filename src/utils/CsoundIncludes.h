#pragma once
// The files a CSD's #include lines name, checked before Csound opens them: Csound reads an
// included file with blocking reads, so a FIFO would wait for a writer for ever and a device
// would never end. Such a target, a folder or an oversized file is refused instead.
#include <optional>
#include <string>

namespace zorvane
{

struct IncludeFault
{
    std::string file; // the file holding the #include line
    int line = 0;     // from 1
    std::string name; // as written
    std::string why;  // "a directory", "not a regular file", "larger than N bytes"

    std::string describe() const; // "#include "name" at file:line names ..."
};

// The first #include in csdText (the CSD at csdPath) or in the regular files it includes, in
// turn, whose target exists but is no regular file of at most the product file size. Names that
// do not exist are left to Csound, which reports them.
std::optional<IncludeFault> findUnreadableInclude(const std::string& csdPath,
                                                  const std::string& csdText);

} // namespace zorvane
