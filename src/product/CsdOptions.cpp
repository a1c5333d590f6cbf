#include "CsdOptions.h"

#include <sstream>

namespace zorvane
{

std::vector<OptionWord> readOptionWords(const std::string& csdText)
{
    const std::string open = "<CsOptions>";
    const size_t start = csdText.find(open);
    if (start == std::string::npos)
        return {};
    const size_t begin = start + open.size();
    const size_t end = csdText.find("</CsOptions>", begin);
    // The line ends before the options, found a line at a time: a large interface section
    // comes first, and each instance reads the options more than once.
    int line = 1;
    for (size_t at = csdText.find('\n'); at < begin; at = csdText.find('\n', at + 1))
        ++line;
    std::istringstream lines(
        csdText.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    std::vector<OptionWord> words;
    for (std::string text; std::getline(lines, text); ++line)
    {
        std::istringstream options(text.substr(0, text.find_first_of(";#")));
        for (std::string word; options >> word;)
            words.push_back({word, line});
    }
    return words;
}

} // namespace zorvane
