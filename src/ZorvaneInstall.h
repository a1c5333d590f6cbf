#pragma once
// Installs a product: the one built module copied into a VST 3 bundle under the product's
// name, and the product folder (CSD, widgets, page) into the per-user resource directory; or
// makes a self-contained bundle that carries the product folder in its own resources.
#include <string>

namespace zorvane::Install
{

struct Request
{
    std::string name;       // product name: the bundle, module and CSD stem
    std::string modulePath; // the built module (Zorvane.so)
    std::string productDir; // folder holding the CSD and the files served to the editor
    std::string home;       // empty: the home directory of the resource locations
    bool force = false;     // replace files already installed under this name
};

struct Result
{
    bool ok = false;
    std::string message; // what was done, or why nothing was
    std::string bundlePath;
    std::string productPath;
};

// True for a name that can stand alone as one file name: not empty, not "." or "..", no
// path separators, no control characters.
bool isPlainFileName(const std::string& name);
// The home directory: HOME, else the account database.
std::string homeDirectory();
// The platform's folder inside a bundle's Contents, such as "x86_64-linux".
std::string bundleArchitecture();
// Name.vst3 below home/.vst3 and home/Library/ZorvaneAudio/Name.
std::string bundlePathFor(const std::string& home, const std::string& name);
std::string productPathFor(const std::string& home, const std::string& name);

// The module lands as Name.vst3/Contents/<arch>/Name.so, beside it the editor's web view
// helper when the built one lies beside modulePath (a copy with the build's modification
// time: the loader then reports that file's name whatever path a host opens) and the product folder
// as .../ZorvaneAudio/Name, its CSD named Name.csd (a folder holding exactly one other .csd has it
// renamed). Existing files are replaced only with force; either destination is written completely
// or not at all.
Result installProduct(const Request& request);

// <bundle>/Contents/Resources/Name: where a self-contained bundle keeps its product folder.
std::string bundledProductPathFor(const std::string& bundle, const std::string& name);

// Makes outDir/Name.vst3 as installProduct makes its bundle, with the product folder in
// Contents/Resources/Name instead of the resource directory (request.home and force are not
// used), without the log the author's runs left there: a bundle already there is replaced, as
// a build replaces its output. outDir is created when missing; it may not lie in the product
// folder.
Result bundleProduct(const Request& request, const std::string& outDir);

} // namespace zorvane::Install
