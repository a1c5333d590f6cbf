#pragma once
// What a parse of a product's widget list read beside its CSD: a parse is handed to a later
// instance in place of a new one only while all of it is as it was (ParsedProduct).
#include <string>
#include <utility>
#include <vector>

namespace zorvane::detail
{

struct ParseInputs
{
    // The files read (widget lists, descriptors) with the texts read.
    std::vector<std::pair<std::string, std::string>> files;
    // False when the list depends on more than those files: a folder's listing, a file that
    // could not be read, a descriptor that gave no properties.
    bool repeatable = true;
};

// Records into inputs what the parses run on this thread read while it lives.
class RecordedParse
{
public:
    explicit RecordedParse(ParseInputs& inputs);
    ~RecordedParse();
    RecordedParse(const RecordedParse&) = delete;
    RecordedParse& operator=(const RecordedParse&) = delete;

private:
    ParseInputs* outer;
};

// The readers' notes; nothing happens while no parse on this thread is recorded.
void noteFileRead(const std::string& path, const std::string& text);
void noteUnrepeatable();

} // namespace zorvane::detail
