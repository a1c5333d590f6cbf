// Describing a parse's host parameters once for all its instances.
#include "ParameterSetup.h"

#include "ParsedProduct.h"

namespace zorvane
{

// The lock covers only the copying of the pointer. The setup is const once published and the
// shared pointer keeps it alive, so callers read it unlocked.
std::shared_ptr<const ParameterSetup> findParameterSetup(const ParsedProduct& parsed)
{
    std::lock_guard lock(parsed.parameterSetupMutex);
    return parsed.parameterSetup;
}

// The copies are made before the lock is taken, and a null parameter abandons them all. If two
// instances describe the parse at once, the first to lock wins and the other's setup is dropped.
void leaveParameterSetup(const ParsedProduct& parsed,
                         const std::vector<Engine::DescribedParameter>& described,
                         const std::function<const iplug::IParam*(int)>& paramAt)
{
    auto setup = std::make_shared<ParameterSetup>();
    setup->described = described;
    for (size_t i = 0; i < described.size(); ++i)
    {
        const iplug::IParam* made = paramAt(static_cast<int>(i));
        if (made == nullptr)
            return;
        setup->parameters.push_back(std::make_unique<iplug::IParam>());
        setup->parameters.back()->InitFrom(*made);
    }
    std::lock_guard lock(parsed.parameterSetupMutex);
    if (parsed.parameterSetup == nullptr)
        parsed.parameterSetup = std::move(setup);
}

} // namespace zorvane
