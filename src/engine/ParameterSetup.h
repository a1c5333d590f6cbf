#pragma once
// The host parameters made from a product's widgets, described once for the instances that
// share its parse: describing ten thousand widgets' ranges, curves and texts takes longer than
// the rest of an instance's making, and every instance of the product would describe them
// alike.
#include <functional>
#include <memory>
#include <vector>

#include "IPlugParameter.h"
#include "Zorvane.h"

namespace zorvane
{

struct ParameterSetup
{
    // As Engine::describeParameters made them, one per host parameter, in order.
    std::vector<std::unique_ptr<iplug::IParam>> parameters;
    std::vector<Engine::DescribedParameter> described;
};

// Any thread (instances may be made on several at once): the parse's setup, if an instance
// left one.
std::shared_ptr<const ParameterSetup> findParameterSetup(const ParsedProduct& parsed);

// An instance that described the parse's parameters without a record leaves copies of them
// for the instances after it (paramAt(i) is its i-th, for the described ones).
void leaveParameterSetup(const ParsedProduct& parsed,
                         const std::vector<Engine::DescribedParameter>& described,
                         const std::function<const iplug::IParam*(int)>& paramAt);

} // namespace zorvane
