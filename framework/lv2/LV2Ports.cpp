/*
 * Derives a plug-in's LV2 port layout from its channel counts and parameters. MakePortLayout walks
 * the parameters in index order, turns each key into a legal symbol with MakeSymbol, then numbers
 * it until it clashes with neither a fixed port's symbol nor an earlier parameter's. Order
 * therefore matters: the first of two clashing keys keeps the plain symbol.
 */
#include "LV2Ports.h"

#include <set>

#include "IPlugVST3.h"

namespace iplug::lv2
{

namespace
{
bool isSymbolStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isSymbolChar(char c)
{
    return isSymbolStart(c) || (c >= '0' && c <= '9');
}

bool isDigits(const std::string& text, size_t from)
{
    // No digits at all is a failure, so a bare "in_" is not reserved.
    if (from >= text.size())
        return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The fixed ports' symbols, and every "in_N" and "out_N" whatever the channel counts: a
// parameter's symbol then stays the same when the product's channels change.
bool isFixedSymbol(const std::string& symbol)
{
    if (symbol == "events_in" || symbol == "events_out" || symbol == "latency")
        return true;
    return (symbol.starts_with("in_") && isDigits(symbol, 3)) ||
           (symbol.starts_with("out_") && isDigits(symbol, 4));
}
} // namespace

std::string MakeSymbol(const std::string& text)
{
    std::string symbol;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (isSymbolChar(c))
        {
            symbol += c;
            continue;
        }
        symbol += '_';
        // One '_' per character, not per byte: skip a UTF-8 sequence's continuation bytes.
        if (static_cast<unsigned char>(c) >= 0xC0)
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
    }
    if (symbol.empty() || !isSymbolStart(symbol.front()))
        symbol.insert(symbol.begin(), '_');
    return symbol;
}

PortLayout MakePortLayout(const IPlugVST3& plugin)
{
    PortLayout layout;
    layout.audioIn = plugin.MaxNChannels(kInput);
    layout.audioOut = plugin.MaxNChannels(kOutput);
    layout.params = plugin.NParams();
    std::set<std::string> taken;
    for (int i = 0; i < layout.params; ++i)
    {
        const std::string base = MakeSymbol(plugin.GetParamKey(i));
        std::string symbol = base;
        // Keys "a b" and "a_b" both give "a_b", so the second becomes "a_b_2". A key "in_1" is
        // reserved and becomes "in_1_2", which passes because "1_2" is not all digits.
        for (int suffix = 2; isFixedSymbol(symbol) || taken.contains(symbol); ++suffix)
            symbol = base + "_" + std::to_string(suffix);
        taken.insert(symbol);
        layout.paramSymbols.push_back(std::move(symbol));
    }
    return layout;
}

} // namespace iplug::lv2
