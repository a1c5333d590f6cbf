#pragma once
// What an LV2 host reads of a plug-in before loading it: the bundle's manifest.ttl and the
// plug-in's own Turtle file, written from the running plug-in (its configuration and
// parameters) so that ports, names, ranges and properties are those the instance has.
#include <functional>
#include <memory>
#include <string>

#include "IPlugConfig.h"

namespace iplug
{
class IPlugVST3;
}

namespace iplug::lv2
{

struct Description
{
    std::string uri;     // the plug-in's URI; its editor's is uri + "#ui"
    std::string name;    // doap:name, and the stem of the Turtle and module file names
    std::string author;  // doap:maintainer's name; empty: none written
    std::string version; // "MAJOR.MINOR.MICRO" (missing parts are 0)
    std::string binary;  // the module's file name inside the bundle, such as "Name.so"
    bool hasEditor = false;
    // What the user does to write the bundle's description anew, for the log record of an
    // installed description that no longer matches the plug-in.
    std::string refreshHint;
    // Makes one instance of the plug-in, as the VST 3 factory does.
    std::function<std::unique_ptr<IPlugVST3>(const InstanceInfo&)> create;
};

inline std::string EditorUri(const Description& description)
{
    return description.uri + "#ui";
}
// The plug-in's Turtle file name inside its bundle.
inline std::string TurtleFileName(const Description& description)
{
    return description.name + ".ttl";
}

// [main-thread] manifest.ttl: the plug-in and its editor, pointing at the module and the
// plug-in's Turtle file.
std::string WriteManifest(const Description& description);
// [main-thread] The plug-in's Turtle file: class, ports and their properties.
std::string WritePluginTurtle(const Description& description, const IPlugVST3& plugin);

} // namespace iplug::lv2
