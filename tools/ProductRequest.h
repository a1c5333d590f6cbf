#pragma once
// What install, bundle and package share: a product folder, the name it ships under and the
// built module, checked and resolved as the user gave them.
#include <string>

#include "ZorvaneInstall.h"

namespace zorvane_tool
{

struct ProductSource
{
    std::string productDir;
    std::string name;       // empty: the product's own name
    std::string modulePath; // empty: findModule's search
};

// The request for source (force not set; the LV2 bundle described by the module itself).
// Throws std::runtime_error with a one-line reason
// when there is no product folder or no module. The default name is the folder's when it holds
// <folder>.csd, else the stem of its only .csd.
zorvane::Install::Request resolveRequest(const ProductSource& source);

} // namespace zorvane_tool
