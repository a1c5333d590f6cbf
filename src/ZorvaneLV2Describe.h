#pragma once
// An LV2 bundle's Turtle files, as a built module writes them for a product: the module is
// loaded in a child process, so that neither its state nor the product's Csound outlives the
// question, and asked through its exported ZorvaneLV2Describe.
#include <string>

namespace zorvane::Install
{

struct Lv2Description
{
    enum class Outcome
    {
        kDescribed,
        kNoLv2Form, // the file is no module with an LV2 form: not loadable, or no entry point
        kFailed     // the module could not describe the product
    };
    Outcome outcome = Outcome::kFailed;
    std::string manifest;     // manifest.ttl
    std::string pluginTurtle; // <Name>.ttl
    std::string reason;       // why not described: the loader's or the module's last word
};

// [main-thread] What the module at modulePath (whose file name must be <name>.so: a module
// reads the product named after itself) writes for the product folder productDir. The module
// sees productDir as the user's own product and nothing else of the user's resources, and
// its log goes to a scratch folder, so neither the folder described nor the user's log gains
// a record of the question.
Lv2Description describeLv2Bundle(const std::string& modulePath, const std::string& name,
                                 const std::string& productDir);

} // namespace zorvane::Install
