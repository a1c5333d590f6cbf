#pragma once
// The module's LV2 entry points: one plug-in and its editor, described once from the product
// at the first call and kept until the module unloads.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "LV2Description.h"

namespace iplug::lv2
{

class ModuleDescriptors
{
public:
    ModuleDescriptors();
    ~ModuleDescriptors();
    ModuleDescriptors(const ModuleDescriptors&) = delete;
    ModuleDescriptors& operator=(const ModuleDescriptors&) = delete;

    // [thread-safe] The description, made by describe at the first call; null when describe
    // threw (logged).
    const Description* description(const std::function<Description()>& describe);
    // [thread-safe] The plug-in's descriptor at index 0, null for any other index.
    const LV2_Descriptor* plugin(uint32_t index, const std::function<Description()>& describe);
    // [thread-safe] The editor's descriptor at index 0 when the plug-in has an editor.
    const LV2UI_Descriptor* editor(uint32_t index, const std::function<Description()>& describe);

    // The description with both descriptors, which point into its texts.
    struct Tables;

private:
    std::mutex mMutex;
    std::unique_ptr<Tables> mTables;
};

// The plug-in's descriptor functions (framework/lv2/LV2Entry.cpp) and the editor's
// (LV2Editor.cpp); each finds its Description through the descriptor it was given.
LV2_Descriptor MakePluginDescriptor(const Description& description);
LV2UI_Descriptor MakeEditorDescriptor(const Description& description);
// The Description whose descriptor this is (the tables keep both together).
const Description& DescriptionOf(const LV2_Descriptor* descriptor);
const Description& DescriptionOf(const LV2UI_Descriptor* descriptor);

// [main-thread] A Turtle file of the bundle as the plug-in now describes it: "manifest.ttl" or
// the plug-in's own (TurtleFileName); the plug-in's needs an instance, made and dropped here.
// Empty for another name, or when the plug-in cannot be described (logged).
std::string DescribeFile(ModuleDescriptors& descriptors,
                         const std::function<Description()>& describe, const std::string& fileName);

} // namespace iplug::lv2
