// The form's "channelConfig" and its check against the orchestra's channel counts.
#include "ZorvaneUtils.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>

namespace zorvane::Utils
{

namespace
{
// A non-empty run of decimal digits that fits 32 bits.
std::optional<int64_t> readDecimal(const std::string& text)
{
    // Ten characters is the length of 2147483647, so the longest accepted text, 9999999999, still
    // fits the 64-bit value and the range check after the loop can decide. Leading zeros count
    // towards the ten.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX)
        return std::nullopt;
    return value;
}

// Held in 64 bits because inputs may be the sum of two counts that each reach the 32-bit maximum.
struct ChannelCounts
{
    int64_t inputs = 0;
    int64_t outputs = 0;
};

// "in-out", "out" (same count both ways) or "main.side-out" (inputs summed).
std::optional<ChannelCounts> readToken(const std::string& token)
{
    // Splits at the first dash only: "1-2-3" leaves "2-3" on the right, which readDecimal refuses.
    // Without a dash both sides are the whole token, so "2" means two in and two out.
    size_t dash = token.find('-');
    std::string left = dash == std::string::npos ? token : token.substr(0, dash);
    std::string right = dash == std::string::npos ? token : token.substr(dash + 1);
    if (dash != std::string::npos && right.find('.') != std::string::npos)
        return std::nullopt;

    ChannelCounts counts;
    size_t dot = left.find('.');
    if (dot != std::string::npos)
    {
        auto main = readDecimal(left.substr(0, dot));
        auto side = readDecimal(left.substr(dot + 1));
        if (!main || !side)
            return std::nullopt;
        // "2.1-2" gives 2 + 1 = 3 inputs and 2 outputs.
        counts.inputs = *main + *side;
    }
    else
    {
        auto inputs = readDecimal(left);
        if (!inputs)
            return std::nullopt;
        counts.inputs = *inputs;
    }
    // A dotted token without a dash, such as "2.1", fails here because its right side still holds
    // the dot; summed inputs need an explicit output count.
    auto outputs = readDecimal(right);
    if (!outputs)
        return std::nullopt;
    counts.outputs = *outputs;
    return counts;
}
} // namespace

std::string getChannelConfig(const std::string&)
{
    return channelConfigOfSection(File::parseZorvaneSection(""));
}

std::string channelConfigOfSection(const std::optional<nlohmann::json>& section)
{
    if (!section)
        return "2-2";
    return findPropertyInForm<std::string>(*section, "channelConfig").value_or("2-2");
}

// Stops at the first bad token. The limits are inclusive, and a config that is empty or only
// whitespace passes because there is no token to check.
bool validateChannelConfig(const std::string& config, int maxInputs, int maxOutputs)
{
    std::istringstream tokens(config);
    std::string token;
    while (tokens >> token)
    {
        auto counts = readToken(token);
        if (!counts)
        {
            std::cerr << "Error: Invalid channel configuration: " << token << std::endl;
            return false;
        }
        if (counts->inputs > maxInputs || counts->outputs > maxOutputs)
        {
            std::cerr << "Error: Channel configuration exceeds the maximum limits. Inputs: "
                      << counts->inputs << ", MaxInputs: " << maxInputs
                      << ", Outputs: " << counts->outputs << ", MaxOutputs: " << maxOutputs
                      << std::endl;
            return false;
        }
    }
    return true;
}

// Inputs and outputs are maximised separately, so "1-2 2-1" gives {2, 2}, a pair that no token
// names. Empty result both for a config without tokens and for one with an unreadable token.
std::optional<std::pair<int, int>> widestChannelConfig(const std::string& config)
{
    std::istringstream tokens(config);
    std::string token;
    std::optional<std::pair<int, int>> widest;
    while (tokens >> token)
    {
        const auto counts = readToken(token);
        if (!counts)
            return std::nullopt;
        const auto inputs = static_cast<int>(counts->inputs);
        const auto outputs = static_cast<int>(counts->outputs);
        widest = widest
                     ? std::pair{std::max(widest->first, inputs), std::max(widest->second, outputs)}
                     : std::pair{inputs, outputs};
    }
    return widest;
}

} // namespace zorvane::Utils
