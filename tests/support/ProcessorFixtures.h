#pragma once
// Plug-in instances made from small CSDs under a temporary HOME, and helpers that drive them
// the way a host does.
#include <memory>
#include <string>
#include <vector>

#include "ScopedProduct.h"
#include "ZorvaneProcessor.h"
#include "host/HostDriver.h"

namespace zorvane_test
{

// A CSD with the given interface section, orchestra header, instruments, score and options.
std::string makeOrchestraCsd(const std::string& section, const std::string& instruments,
                             const std::string& header = "ksmps = 32\nnchnls = 2\n0dbfs = 1\n",
                             const std::string& score = "f0 z\ni1 0 z\n",
                             const std::string& options = "-n -d");

// A section with a form widget followed by the given widget objects (JSON text, comma
// separated).
std::string sectionWith(const std::string& widgets);

// Channel buffers for one or more blocks, planar.
using Planar = std::vector<std::vector<double>>;

// Runs the frames of planar input through the host in blocks of blockSize frames (at the
// sample rate the plug-in has); returns every connected output channel.
Planar processInBlocks(iplug::HostDriver& host, const Planar& input, int blockSize);

// nFrames of silence on nChannels.
Planar silence(int nChannels, int nFrames);

std::string readTextFile(const std::string& path);
// A log file's text as its records: each line without the time stamp that starts it.
std::string withoutTimeStamps(const std::string& logText);

// The plug-in a host driver carries.
inline ZorvaneProcessor& zorvaneOf(iplug::HostDriver& host)
{
    return static_cast<ZorvaneProcessor&>(host.plugin());
}

// A product directory with the standard widget descriptors and its CSD.
struct TestProduct
{
    explicit TestProduct(const std::string& csd, const std::string& name = "EngineProduct");
    std::unique_ptr<ZorvaneProcessor> make() const;
    // A new instance under a host driver.
    std::unique_ptr<iplug::HostDriver> host() const;
    std::string logPath() const;
    // The records of the product's log, without their time stamps.
    std::string logText() const { return withoutTimeStamps(readTextFile(logPath())); }

    ScopedProduct product;
};

} // namespace zorvane_test
