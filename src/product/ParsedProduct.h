#pragma once
// A product's CSD parsed for its instances: the widget list, the list's channel index and the
// interface section's forms. A host may load a product many times, and a large list is tens
// of megabytes and milliseconds to build: the instances of a product share one parse, as long
// as any of them lives (or it is the last parse handed out) and nothing the parse read has
// changed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WidgetList.h"
#include "ZorvaneChannelIndex.h"

namespace zorvane
{

// The host parameters described from a parse's widgets (ParameterSetup.h).
struct ParameterSetup;

struct ParsedProduct
{
    WidgetList widgets;
    std::shared_ptr<const ChannelIndex> index;
    // The host parameters the widgets ask for (Engine::countParameters).
    int32_t parameterCount = 0;
    // The top-level form entries of the interface section, in order: all the configuration
    // reads of the section (identity, vendor, category, channel layouts). Nothing when the
    // section is not JSON.
    std::optional<nlohmann::json> sectionForms;
    // Why the section is not JSON, said again for every instance, as a parse would.
    std::string sectionFault;

    // What the parse read, for the cache to tell whether it still holds.
    struct Source
    {
        std::string csdPath;
        // Where the widget descriptors were looked for.
        std::string descriptorFolder;
        std::string csdText;
        std::vector<std::pair<std::string, std::string>> files;
        bool operator==(const Source&) const = default;
    };
    Source source;

    // The host parameters the widgets make, described once for all the instances that share
    // the parse, when describing them wrote no record (else each instance describes its own,
    // and says so). Left by the first instance (ParameterSetup.h).
    mutable std::mutex parameterSetupMutex;
    mutable std::shared_ptr<const ParameterSetup> parameterSetup;
};

// Any thread: the parse of the CSD at csdPath. It is the one another instance holds, when one
// does and every file it read is as it was; else a new parse, which later instances get in
// turn when it depended on files alone and wrote no record (a product with faults is parsed,
// and its faults logged, for each instance).
std::shared_ptr<const ParsedProduct> parseProduct(const std::string& csdPath);

// An instance's own widget list: shares the parse's records, and keeps the parse for later
// instances while it lives.
WidgetList instanceWidgets(const std::shared_ptr<const ParsedProduct>& parsed);

} // namespace zorvane
