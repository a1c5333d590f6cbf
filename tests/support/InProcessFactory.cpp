/*
 * Creates the factory, caches its first class's information for ID lookups, and releases its
 * reference on destruction.
 */
#include "InProcessFactory.h"

#include <utility>

namespace zorvane_test
{

InProcessFactory::InProcessFactory(iplug::vst3::FactoryDescription description)
    : factory(new iplug::vst3::PluginFactory(std::move(description)))
{
    factory->getClassInfo(0, &info);
}

InProcessFactory::~InProcessFactory()
{
    factory->release();
}

} // namespace zorvane_test
