#pragma once
// A product installed under a temporary HOME for the life of the object: HOME points at a
// fresh directory and the module name is overridden, so the CSD helpers find
// $HOME/Library/ZorvaneAudio/<name>/<name>.csd. The previous HOME and override are restored.
#include <optional>
#include <string>

namespace zorvane_test
{

class ScopedProduct
{
public:
    explicit ScopedProduct(const std::string& name = "TestProduct");
    ~ScopedProduct();
    ScopedProduct(const ScopedProduct&) = delete;
    ScopedProduct& operator=(const ScopedProduct&) = delete;

    // Writes the CSD file (creating the product directory).
    void writeCsd(const std::string& text) const;
    // Writes a file relative to the product directory (parents created).
    void writeFile(const std::string& relativePath, const std::string& text) const;

    const std::string& home() const { return homeDir; }
    const std::string& productDir() const { return productDirectory; }
    const std::string& csdPath() const { return csdFile; }

private:
    std::string homeDir;
    std::string productDirectory;
    std::string csdFile;
    std::optional<std::string> previousHome;
};

// A CSD whose interface section is section and whose orchestra header carries header lines.
std::string makeCsd(const std::string& section, const std::string& header = "nchnls = 2\n");

} // namespace zorvane_test
