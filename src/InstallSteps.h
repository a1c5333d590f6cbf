#pragma once
// The steps the VST 3 and LV2 bundles share, for the code that builds each.
#include <filesystem>
#include <string>

#include "ZorvaneInstall.h"

namespace zorvane::Install
{

// The module as binaryDir/<Name>.so, with the build's modification time, and the editor's
// web view helper and server library beside it when the built ones lie beside the module
// (binaryDir made when missing).
bool copyModuleAndHelper(const Request& request, const std::filesystem::path& binaryDir,
                         std::string& error);

enum class Lv2Staged
{
    kMade,
    kSkipped, // the module has no LV2 form: nothing staged, why in message
    kFailed
};

// Makes an LV2 bundle at staging: the module and the helper, then the Turtle files the module
// writes (through request.describeLv2) for the product at productDir, which is the product
// the bundle's module will load.
Lv2Staged stageLv2Bundle(const Request& request, const std::filesystem::path& staging,
                         const std::filesystem::path& productDir, std::string& message);

} // namespace zorvane::Install
