// The parses of products that instances share, and the record of what a parse read.
#include "ParsedProduct.h"

#include <iostream>
#include <mutex>
#include <utility>

#include "ParseInputs.h"
#include "Zorvane.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/FileTextCache.h"
#include "utils/WholeFile.h"

namespace zorvane
{

namespace detail
{

namespace
{
thread_local ParseInputs* recording = nullptr;
} // namespace

RecordedParse::RecordedParse(ParseInputs& inputs) : outer(recording)
{
    recording = &inputs;
}

RecordedParse::~RecordedParse()
{
    recording = outer;
}

void noteFileRead(const std::string& path, const std::string& text)
{
    if (recording != nullptr)
        recording->files.emplace_back(path, text);
}

void noteUnrepeatable()
{
    if (recording != nullptr)
        recording->repeatable = false;
}

} // namespace detail

namespace
{

// Hosts make instances on several threads. The parses are held weakly: a parse dies with the
// last list made from it, except the one handed out last, which is kept until another replaces
// it: a host that closes a product's last instance and opens one again (a session reloaded,
// a scan) takes it up again instead of parsing the product anew, and the instance it closed
// did not free the whole list.
std::mutex cacheMutex;
std::vector<std::weak_ptr<const ParsedProduct>> cache;
std::shared_ptr<const ParsedProduct> latest;

// The live parses; the dead are dropped. Under cacheMutex.
std::vector<std::shared_ptr<const ParsedProduct>> liveParses()
{
    std::vector<std::shared_ptr<const ParsedProduct>> live;
    std::erase_if(cache,
                  [&](const std::weak_ptr<const ParsedProduct>& held)
                  {
                      auto parsed = held.lock();
                      if (parsed == nullptr)
                          return true;
                      live.push_back(std::move(parsed));
                      return false;
                  });
    return live;
}

std::optional<nlohmann::json> formsOf(const std::optional<nlohmann::json>& section)
{
    if (!section)
        return std::nullopt;
    nlohmann::json forms = nlohmann::json::array();
    Utils::forEachTopLevel(*section,
                           [&](const nlohmann::json& element)
                           {
                               if (Utils::isFormWidget(element))
                                   forms.push_back(element);
                               return false;
                           });
    return forms;
}

bool filesAsRead(const ParsedProduct::Source& source)
{
    for (const auto& [path, text] : source.files)
    {
        const auto now = detail::readWholeFile(path);
        if (!now || *now != text)
            return false;
    }
    return true;
}

// A new parse; repeatable when another instance may take it in place of its own.
std::shared_ptr<const ParsedProduct> parse(const std::string& csdPath,
                                           const std::optional<std::string>& text,
                                           const std::string& whyNot, std::string descriptorFolder,
                                           bool& repeatable)
{
    auto parsed = std::make_shared<ParsedProduct>();
    detail::ParseInputs inputs;
    std::optional<nlohmann::json> section;
    const uint64_t recordsBefore = recordsWrittenOnThisThread();
    {
        detail::RecordedParse recorded(inputs);
        parsed->widgets =
            Parser::parseCsdText(csdPath, text, whyNot, &section, &parsed->sectionFault);
    }
    repeatable = text && inputs.repeatable && recordsWrittenOnThisThread() == recordsBefore;
    parsed->index = std::make_shared<const ChannelIndex>(parsed->widgets);
    parsed->parameterCount = Engine::countParameters(parsed->widgets);
    parsed->sectionForms = formsOf(section);
    parsed->source = {csdPath, std::move(descriptorFolder), text.value_or(std::string()),
                      std::move(inputs.files)};
    return parsed;
}

// The parse handed out last is kept (see cache); the one it replaces may die here, outside the
// lock.
void keepLatest(const std::shared_ptr<const ParsedProduct>& parsed)
{
    std::shared_ptr<const ParsedProduct> replaced;
    std::lock_guard lock(cacheMutex);
    replaced = std::exchange(latest, parsed);
}

// What the caller gets. A section that is not JSON is said again for every instance, as its
// own parse would.
std::shared_ptr<const ParsedProduct> handOut(std::shared_ptr<const ParsedProduct> parsed)
{
    if (!parsed->sectionFault.empty())
        std::cerr << parsed->sectionFault << std::endl;
    return parsed;
}

} // namespace

std::shared_ptr<const ParsedProduct> parseProduct(const std::string& csdPath)
{
    std::string whyNot;
    const auto text = detail::readFileTextCached(csdPath, &whyNot);
    std::string descriptorFolder = File::getCsdPath("");
    if (text)
    {
        std::vector<std::shared_ptr<const ParsedProduct>> candidates;
        {
            std::lock_guard lock(cacheMutex);
            for (auto& parsed : liveParses())
                if (parsed->source.csdPath == csdPath &&
                    parsed->source.descriptorFolder == descriptorFolder &&
                    parsed->source.csdText == *text)
                    candidates.push_back(std::move(parsed));
        }
        // The files are read outside the lock: other products' instances need not wait.
        for (auto& parsed : candidates)
            if (filesAsRead(parsed->source))
            {
                keepLatest(parsed);
                return handOut(std::move(parsed));
            }
    }

    bool repeatable = false;
    auto parsed = parse(csdPath, text, whyNot, std::move(descriptorFolder), repeatable);
    if (!repeatable)
        return handOut(std::move(parsed));
    std::shared_ptr<const ParsedProduct> replaced; // freed once the lock is released
    std::lock_guard lock(cacheMutex);
    // Another thread may have parsed the same files meanwhile: its parse is the one shared.
    for (auto& other : liveParses())
        if (other->source == parsed->source)
        {
            replaced = std::exchange(latest, other);
            return handOut(std::move(other));
        }
    cache.push_back(parsed);
    replaced = std::exchange(latest, parsed);
    return handOut(std::move(parsed));
}

WidgetList instanceWidgets(const std::shared_ptr<const ParsedProduct>& parsed)
{
    return WidgetList(parsed->widgets, parsed);
}

} // namespace zorvane
