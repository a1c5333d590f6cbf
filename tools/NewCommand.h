#pragma once
// `zorvane new`: a complete product folder to start from, which passes `zorvane check --strict`
// as it is: a CSD with its interface section, the editor page, its styles and scripts, and the
// descriptor of every widget type the page draws.
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane_tool
{

struct NewOptions
{
    std::string name;
    std::string templateName = "effect"; // effect, instrument or player
    std::string parent = ".";            // the folder the product folder is made in
};

int newProduct(const NewOptions& options, std::ostream& out, std::ostream& errors);

// The product CSD of a template, or "" for a template there is not.
std::string templateCsd(const std::string& templateName, const std::string& name);
// The template names, in the order the help lists them.
const std::vector<std::string>& templateNames();

// The shared files every new product gets (generated from the repository's one copy).
const std::vector<std::pair<std::string_view, std::string_view>>& embeddedFiles();

} // namespace zorvane_tool
