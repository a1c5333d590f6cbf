#pragma once
// Presents a product folder anywhere on disk to the CSD helpers, which only look below
// $HOME/Library/ZorvaneAudio/<Name>: a temporary HOME links <Name> to the folder.
#include <optional>
#include <string>

namespace zorvane_tool
{

class ProductLocation
{
public:
    // argument: the product folder (its CSD is <folder>/<folder name>.csd), a CSD file, or a
    // .vst3 bundle (the CSD its module would load).
    // Throws std::runtime_error with a one-line reason when no CSD is there.
    explicit ProductLocation(const std::string& argument);
    ~ProductLocation();
    ProductLocation(const ProductLocation&) = delete;
    ProductLocation& operator=(const ProductLocation&) = delete;

    const std::string& name() const { return productName; }
    const std::string& csdFile() const { return csd; }

private:
    std::string productName;
    std::string csd;
    std::string temporaryHome;
    std::optional<std::string> previousHome;
};

} // namespace zorvane_tool
