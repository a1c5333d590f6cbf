// The engine's lifetime and its small shared pieces.
#include "Zorvane.h"

#include <cstdarg>

#include "ZorvaneCsoundCompat.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

Engine::Engine(ZorvaneProcessor& owner, const std::string& csdPath)
    : csdFile(csdPath), processor(owner)
{
    sampleRate = processor.GetSampleRate();
}

Engine::~Engine()
{
    destroyCsound();
}

void Engine::destroyCsound()
{
    // Taking the instance out of the engine comes first, so the same precondition as release()
    // holds: no audio call may be inside Csound.
    release().destroy();
}

// Keeps list order and duplicates: two "slider" widgets with a range give two entries.
template <class Widgets> std::vector<std::string> Engine::getRangeWidgetTypes(const Widgets& list)
{
    std::vector<std::string> types;
    for (const nlohmann::json& widget : list)
    {
        if (!widget.is_object() || !widget.contains("range"))
            continue;
        const auto type = widget.find("type");
        // get_ref below throws on a value that is not a string.
        if (type == widget.end() || !type->is_string())
            continue;
        const auto& name = type->get_ref<const std::string&>();
        if (name != "genTable")
            types.push_back(name);
    }
    return types;
}

// The template's body is visible only here, so another container type needs its own instantiation
// to link.
template std::vector<std::string> Engine::getRangeWidgetTypes(const WidgetList&);
template std::vector<std::string> Engine::getRangeWidgetTypes(const std::vector<nlohmann::json>&);

void Engine::displayAndClearCompileErrors()
{
    if (compileErrors.empty())
        return;
    LogInfo() << compileErrors;
    // Without this the next call would log the same errors again.
    compileErrors.clear();
}

} // namespace zorvane
