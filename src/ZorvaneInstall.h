#pragma once
// Installs a product: the one built module copied into a VST 3 bundle under the product's
// name, and the product folder (CSD, widgets, page) into the per-user resource directory; or
// makes a self-contained bundle that carries the product folder in its own resources.
#include <functional>
#include <string>

#include "ZorvaneLV2Describe.h"

namespace zorvane::Install
{

// What a module writes for an LV2 bundle: the module at modulePath (named <name>.so), asked
// about the product at productDir. describeLv2Bundle is the one that loads the module.
using Lv2Describer = std::function<Lv2Description(
    const std::string& modulePath, const std::string& name, const std::string& productDir)>;

struct Request
{
    std::string name;       // product name: the bundle, module and CSD stem
    std::string modulePath; // the built module (Zorvane.so)
    std::string productDir; // folder holding the CSD and the files served to the editor
    std::string home;       // empty: the home directory of the resource locations
    bool force = false;     // replace files already installed under this name
    // Also makes the LV2 bundle Name.lv2 with the Turtle files this describer returns; when
    // unset, only the VST 3 bundle is made.
    Lv2Describer describeLv2;
};

struct Result
{
    bool ok = false;
    std::string message; // what was done, or why nothing was
    std::string bundlePath;
    std::string productPath;
    std::string lv2BundlePath; // empty when no LV2 bundle was made
    std::string warning;       // why no LV2 bundle was made though one was asked for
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
// Name.lv2 below home/.lv2.
std::string lv2BundlePathFor(const std::string& home, const std::string& name);

// The module lands as Name.vst3/Contents/<arch>/Name.so, beside it the editor's web view
// helper when the built one lies beside modulePath (a copy with the build's modification
// time: the loader then reports that file's name whatever path a host opens) and the product folder
// as .../ZorvaneAudio/Name, its CSD named Name.csd (a folder holding exactly one other .csd has it
// renamed). With request.describeLv2, home/.lv2/Name.lv2 holds the module and the helper too,
// with the Turtle files the module writes for the installed product; a module without an LV2
// form installs without it (Result::warning says so, and an LV2 bundle of the name that force
// replaces is removed), one that cannot describe the product installs nothing. Existing files
// are replaced only with force; each destination is written completely or not at all.
Result installProduct(const Request& request);

// <bundle>/Contents/Resources/Name: where a self-contained bundle keeps its product folder;
// <bundle>/Resources/Name in an LV2 bundle.
std::string bundledProductPathFor(const std::string& bundle, const std::string& name);
std::string lv2BundledProductPathFor(const std::string& bundle, const std::string& name);

// Makes outDir/Name.vst3 as installProduct makes its bundle, with the product folder in
// Contents/Resources/Name instead of the resource directory (request.home and force are not
// used), without the log the author's runs left there: a bundle already there is replaced, as
// a build replaces its output. With request.describeLv2, also lv2OutDir/Name.lv2 (outDir when
// empty), carrying its own copy of the product folder in Resources/Name. The folders are
// created when missing; neither may lie in the product folder.
Result bundleProduct(const Request& request, const std::string& outDir,
                     const std::string& lv2OutDir = {});

} // namespace zorvane::Install
