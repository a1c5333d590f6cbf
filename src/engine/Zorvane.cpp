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
    if (csound == nullptr)
        return;
    if (csoundLink)
        csoundLink->engine.store(nullptr, std::memory_order_release);
    tables.clear();
    strings.clear();
    // The message buffer is not released by csoundDestroy. Without it, what Csound prints
    // while it shuts down would go to standard error, so it is discarded instead.
    if (messageBuffer)
        csoundDestroyMessageBuffer(csound);
    messageBuffer = false;
    csoundSetMessageCallback(csound, [](CSOUND*, int, const char*, va_list) {});
    csoundDestroy(csound);
    csound = nullptr;
    csoundLink.reset();
    compileResult = -1;
    ksmps = 0;
    zeroDbfs = 0.0;
    spin = nullptr;
    spout = nullptr;
    midiInputOpen = false;
}

std::vector<std::string> Engine::getRangeWidgetTypes(const std::vector<nlohmann::json>& list)
{
    std::vector<std::string> types;
    for (const auto& widget : list)
    {
        if (!widget.is_object() || !widget.contains("range"))
            continue;
        const auto type = widget.find("type");
        if (type == widget.end() || !type->is_string())
            continue;
        const auto& name = type->get_ref<const std::string&>();
        if (name != "genTable")
            types.push_back(name);
    }
    return types;
}

void Engine::displayAndClearCompileErrors()
{
    if (compileErrors.empty())
        return;
    LogInfo() << compileErrors;
    compileErrors.clear();
}

} // namespace zorvane
