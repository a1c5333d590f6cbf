/*
 * Builds CSD text, makes processors from it and supplies buffers and log text for checks.
 * TestProduct sets up the product directory and CSD first, and each make() or host() call then
 * creates a separate instance on those files. The instances look the product up through
 * process-wide state, so the TestProduct should outlive them.
 */
#include "ProcessorFixtures.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "WidgetDescriptorFixtures.h"
#include "ZorvaneUtils.h"

namespace zorvane_test
{

std::string makeOrchestraCsd(const std::string& section, const std::string& instruments,
                             const std::string& header, const std::string& score,
                             const std::string& options)
{
    // The score is followed directly by its closing tag, so it has to bring its own final newline;
    // the other parts get one here.
    return "<Zorvane>\n" + section + "\n</Zorvane>\n<CsoundSynthesizer>\n<CsOptions>\n" + options +
           "\n</CsOptions>\n<CsInstruments>\n" + header + "\n" + instruments +
           "\n</CsInstruments>\n<CsScore>\n" + score + "</CsScore>\n</CsoundSynthesizer>\n";
}

std::string sectionWith(const std::string& widgets)
{
    return std::string(R"([{"type": "form", "size": {"width": 400, "height": 200}})") +
           (widgets.empty() ? "" : ", " + widgets) + "]";
}

Planar processInBlocks(iplug::HostDriver& host, const Planar& input, int blockSize)
{
    host.setProcessing(host.plugin().GetSampleRate(), blockSize);
    // The first channel sets the frame count, so the channels need equal lengths. Input without
    // channels processes zero frames.
    const int nFrames = input.empty() ? 0 : static_cast<int>(input[0].size());
    return host.process(input, nFrames);
}

Planar silence(int nChannels, int nFrames)
{
    return Planar(static_cast<size_t>(nChannels),
                  std::vector<double>(static_cast<size_t>(nFrames), 0.0));
}

std::string readTextFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The product member is constructed before the body runs, so HOME already points at the temporary
// directory when the files are written.
TestProduct::TestProduct(const std::string& csd, const std::string& name) : product(name)
{
    writeStandardDescriptors(product);
    product.writeCsd(csd);
}

std::unique_ptr<ZorvaneProcessor> TestProduct::make() const
{
    return std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{});
}

std::unique_ptr<iplug::HostDriver> TestProduct::host() const
{
    return std::make_unique<iplug::HostDriver>(make());
}

std::string withoutTimeStamps(const std::string& logText)
{
    // The pattern also removes an optional counter such as "#12 " after the stamp. It consumes the
    // newline before a stamp, and $1 puts it back so that the records stay on separate lines.
    static const std::regex stamp(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (#\d+ )?)");
    return std::regex_replace(logText, stamp, "$1");
}

std::string TestProduct::logPath() const
{
    return zorvane::File::withExtension(product.csdPath(), ".log");
}

} // namespace zorvane_test
