// What a listener hears while an instance takes up its author's change: a product with
// "hotReload": 1 playing a sine through the module loaded from its installed bundle, the
// host's audio thread running 256-frame blocks in real time, its run loop (the context given
// at initialize) driving the plug-in's pump on this thread; the CSD is touched on disk
// several times. The figure is the longest run of silence in the output around the reloads:
// samples that are exactly zero, and the whole of every block that finished after the host
// needed it (the host plays a dropout there), against one host block.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "EventLoop.h"
#include "VST3Host.h"

#include "support/BenchProduct.h"
#include "support/Figures.h"
#include "support/PacedAudio.h"

namespace
{

namespace fs = std::filesystem;
namespace v = iplug::vst3;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr int kBlock = 256;
constexpr int kReloads = 3;
constexpr auto kSettle = 1500ms; // the instance's start before the first reload
constexpr auto kBetween = 2000ms;

const char* const kCsdWidgets =
    R"([{"type": "form", "pluginId": "BHrl", "hotReload": 1, "size": {"width": 300, "height": 100}},
 {"type": "hslider", "channel": "gain", "range": {"min": 0, "max": 1, "defaultValue": 0.5}}])";
const char* const kOrchestra = "ksmps = 32\nnchnls = 2\n0dbfs = 1\n"
                               "instr 1\naTone oscili 0.25, 440\nouts aTone, aTone\nendin\n";

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

} // namespace

int main()
{
    bench::BenchHome home;
    bench::Figures figures;
    std::fflush(stdout);
    const auto product =
        bench::installProduct(home, "BenchReload", bench::csdText(kCsdWidgets, kOrchestra));
    vst3host::LoadedModule module(product.module);
    if (!module.ok())
        bench::fail(module.error());
    v::PClassInfo info{};
    module.factory->getClassInfo(0, &info);
    vst3host::EventLoop loop;
    vst3host::Instance instance(module.factory, info.cid);
    if (!instance.ok() || !instance.start(&loop, kRate, kBlock, v::kSample32))
        bench::fail("the instance did not start");

    const auto total = kSettle + kReloads * kBetween + 500ms;
    const size_t blocks =
        static_cast<size_t>(std::chrono::duration<double>(total).count() * kRate / kBlock);
    const size_t logBefore =
        occurrences(bench::readText(product.log), "changed on disk: Csound rebuilt");
    std::vector<size_t> reloadBlocks;
    {
        bench::PacedAudio audio(*instance.processor, kBlock, kRate, blocks);
        loop.runFor(static_cast<int>(kSettle.count()));
        for (int reload = 0; reload < kReloads; ++reload)
        {
            // A touch: the same text, a later modification time.
            fs::last_write_time(product.csd, fs::file_time_type::clock::now() + 1s * (reload + 1));
            reloadBlocks.push_back(audio.blocks());
            loop.runFor(static_cast<int>(kBetween.count()));
        }
        loop.runFor(500);
        audio.stop();
        std::printf("audio thread at real-time priority: %s\n", audio.realTime() ? "yes" : "no");

        const size_t reloads =
            occurrences(bench::readText(product.log), "changed on disk: Csound rebuilt") -
            logBefore;
        if (reloads < kReloads)
            bench::fail("the instance took up " + std::to_string(reloads) + " of " +
                        std::to_string(kReloads) + " changes; its log:\n" +
                        bench::readText(product.log));

        // From a second into the stream (the instance's start is not the reload's) to its end.
        const auto& left = audio.leftOutput();
        const auto& lateness = audio.blockLateness();
        const size_t recorded = std::min(audio.blocks(), lateness.size());
        const size_t first = static_cast<size_t>(kRate / kBlock);
        size_t run = 0, longest = 0, lateBlocks = 0, longestAt = 0;
        for (size_t b = first; b < recorded; ++b)
        {
            const bool late = lateness[b] > audio.blockPeriod();
            lateBlocks += late ? 1 : 0;
            for (size_t i = 0; i < kBlock; ++i)
            {
                const bool silent = late || left[b * kBlock + i] == 0.0f;
                run = silent ? run + 1 : 0;
                if (run > longest)
                {
                    longest = run;
                    longestAt = b;
                }
            }
        }
        auto ms = [](double frames) { return frames * 1e3 / kRate; };
        std::printf("%d reloads at blocks", kReloads);
        for (size_t b : reloadBlocks)
            std::printf(" %zu", b);
        std::printf("; longest silence %.2f ms (%zu frames) ending in block %zu; %zu of %zu "
                    "blocks finished after the host needed them\n",
                    ms(static_cast<double>(longest)), longest, longestAt, lateBlocks,
                    recorded - first);
        figures.add("longest silence around a hot reload (ms), 256-frame blocks, 48 kHz",
                    "one host block: 5.33 ms", ms(static_cast<double>(longest)), ms(kBlock));
    }
    instance.stop();
    loop.dropRegistrations();
    return figures.report();
}
