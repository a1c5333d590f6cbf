#include "CsdOptions.h"

#include <algorithm>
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
    int line = 1 + static_cast<int>(std::count(csdText.begin(),
                                               csdText.begin() + static_cast<long>(begin), '\n'));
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
