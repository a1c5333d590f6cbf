#pragma once
// The Csound engine: the plug-in's Csound instance and everything derived from the CSD at run
// time (widget list, parameter channels, cached values, MIDI for Csound, opcode requests).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include "CsdOptions.h"
#include "CsoundBuild.h"
#include "IPlugMidi.h"
#include "IPlugTimeInfo.h"
#include "StringChannelHandover.h"
#include "WidgetList.h"
#include "ZorvaneChannelIndex.h"
#include "ZorvaneConsoleRing.h"
#include "ZorvaneOpcodeData.h"
#include "ZorvaneTableHandover.h"
#include "ZorvaneWidgetSnapshot.h"

struct CSOUND_;
class ZorvaneProcessor;
namespace zorvane
{
struct ParsedProduct;
}
namespace iplug
{
class IParam;
}

namespace zorvane
{

class Engine
{
public:
    // OnParamChange runs on the audio thread (automation) and on the main thread (editor,
    // state restore), possibly at once for one parameter, so value and flag are atomics.
    struct ParameterChannel
    {
        std::string channel;
        std::atomic<float> value{0.0f};
        std::atomic<bool> forceUpdate{true};

        ParameterChannel() = default;
        ParameterChannel(std::string name, float initial) : channel(std::move(name)), value(initial)
        {
        }
        ParameterChannel(const ParameterChannel& other)
            : channel(other.channel), value(other.value.load()),
              forceUpdate(other.forceUpdate.load())
        {
        }
        ParameterChannel& operator=(const ParameterChannel& other)
        {
            channel = other.channel;
            value = other.value.load();
            forceUpdate = other.forceUpdate.load();
            return *this;
        }
    };

    Engine(ZorvaneProcessor& processor, const std::string& csdPath);
    ~Engine();
    // Destroys the Csound instance and its message buffer, if there is one.
    void destroyCsound();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Configuration read straight from the CSD; an empty path means the CSD file.
    static int32_t getNumberOfParameters(const std::string& path);
    // One per automatable widget of the list. The widget helpers below take a WidgetList or
    // a std::vector<nlohmann::json>.
    template <class Widgets> static int32_t countParameters(const Widgets& widgets);
    static std::string getIOChannalConfig(const std::string& path);
    // The same with the Zorvane section parsed already (nullopt: it could not be).
    static std::string getIOChannalConfig(const std::string& path,
                                          const std::optional<nlohmann::json>& section);

    // Creates, configures, compiles and starts Csound; takes its widget list from the CSD's
    // parse (the one given, or the one parseProduct gives) and builds the parameters. The
    // processor's parameters are described even when Csound does not start. Without start,
    // everything but Csound is set up: restartCsound starts it once the host's rate is known.
    enum class Start
    {
        now,
        later
    };
    bool setupCsound(std::shared_ptr<const ParsedProduct> built = nullptr,
                     Start start = Start::now);
    // Main thread, outside processing: replaces the Csound instance with one running at rate,
    // keeping the parameters (count, indexes, current values), the widget list and the string
    // channels the page set. Does nothing unless setupCsound succeeded.
    bool restartCsound(double rate);
    // Main side, while no audio call is inside Csound: the engine plays the instance (the
    // current one destroyed first by the caller). False when it did not compile and start.
    bool adopt(CsoundRun&& run);
    // Main side, while no audio call is inside Csound: the engine lets go of its instance,
    // which the caller destroys (CsoundRun::destroy) when it likes.
    CsoundRun release();
    // What a new instance of this engine is built with.
    CsoundBuildSettings buildSettings() const;
    // Main side, while no audio call is inside Csound, before the instance is replaced: the
    // string channels the page set take the texts the orchestra gave them since.
    void keepOrchestraStrings();
    // Main side, right after adopt: the new instance gets the parameter values, the string
    // channels and the numbers the page set.
    void giveValues();
    template <class Widgets>
    static std::vector<std::string> getRangeWidgetTypes(const Widgets& widgets);
    // The channels of the widgets that become parameters, in parameter order, read from the
    // widget list alone (for an instance whose orchestra did not compile).
    template <class Widgets>
    static std::vector<std::string> getParameterChannels(const Widgets& widgets);
    void displayAndClearCompileErrors();
    // A host parameter made from a widget: its channel as the widget writes it, and its
    // default.
    struct DescribedParameter
    {
        std::string channel;
        float defaultValue = 0.0f;
    };
    // [main-thread] Gives the processor's parameters, in order, what the list's automatable
    // widgets say of them (range, curve, steps, title, value texts, bypass), without Csound:
    // a host sees the same parameters whether or not the orchestra compiles. A widget whose
    // keys make no parameter is logged and takes no index.
    template <class Widgets>
    std::vector<DescribedParameter> describeParameters(const Widgets& list);
    // The parse's host parameters into the processor's, described here or copied from an
    // earlier instance of the same parse (ParameterSetup.h).
    std::vector<DescribedParameter> describeParameters(const ParsedProduct& parsed);
    // The same into parameters of the caller's: paramAt(i) is the i-th, nullptr past the last.
    template <class Widgets>
    static std::vector<DescribedParameter>
    describeParameters(const Widgets& list, const std::function<iplug::IParam*(int)>& paramAt);

    // The first widget whose channel (quotes removed) equals the name; second is false when
    // none does.
    std::pair<const nlohmann::json*, bool> getWidget(const std::string& channel);
    static std::string getWidgetUpdateScript(const std::string& channel,
                                             const std::string& jsonText);
    static std::string getWidgetUpdateScript(const std::string& channel, float value);
    void setControlChannel(const std::string& channel, double value);
    // The host's musical time in the control channels the orchestra reads it from
    // (hostTempo, hostPlaying, hostSeconds, hostBeats, hostBarStart, hostTimeSigNumerator,
    // hostTimeSigDenominator). [main-thread] Right after Csound starts, every channel, so that
    // the audio thread never creates one; [audio-thread] before a block, those that changed.
    void writeHostTime(const iplug::ITimeInfo& info, bool all)
    {
        // Inline: a steady transport is the usual answer.
        if (csound != nullptr && (all || !(info == hostTimeWritten)))
            writeHostTimeChannels(info, all);
    }
    // The same into any instance, given what was written last.
    static void writeHostTime(CSOUND_* csound, const iplug::ITimeInfo& info,
                              const iplug::ITimeInfo& last, bool all, double sampleRate);
    // A string channel's name and text together, and all of them, are at most these many
    // bytes: a host's saved state holds them, and a host refuses a state past its own limit.
    static constexpr size_t kMaxStringChannelBytes = size_t{1} << 20;
    static constexpr size_t kMaxStringChannelsBytes = size_t{16} << 20;
    // Main side: the page, a file choice or a saved state sets the channel. The text reaches
    // Csound at the audio thread's next control period, or at once while the host is not
    // processing. Also remembered, so that a rebuilt Csound instance gets the text again.
    // False, with a record and nothing changed, when the text is beyond the limits.
    bool setStringChannel(const std::string& channel, const std::string& value);
    // The page moved a numeric widget that is no host parameter: its channel and the "value"
    // of its widgets follow, and a rebuilt Csound instance gets the value again. A host
    // parameter's channel is left alone.
    void setWidgetNumber(const std::string& channel, double value);
    // The text a string channel the page set holds now: the orchestra may have changed it.
    // Main side, while no audio call can be inside Csound (read from Csound directly).
    std::string currentStringChannel(const std::string& channel) const;
    // Main side, at any time: every string channel set through setStringChannel with the text
    // the orchestra sees now (read through the audio thread while the host processes), within
    // the limits above; a text the orchestra made longer keeps the one set, with a record.
    std::vector<std::pair<std::string, std::string>> savedStringChannels() const;
    // Compact JSON text with UTF-8 kept; invalid UTF-8 is replaced rather than thrown on.
    static std::string serialiseWidget(const nlohmann::json& widget);

    // Function tables and audio files for "genTable" widgets (main thread): the request
    // changes the widget at position.
    void updateFunctionTable(ZorvaneOpcodeData request, size_t position);
    void setTableJSON(const std::vector<double>& points, nlohmann::json& widget);

    // Main thread: hands the current widget list to the audio thread's readers (the getter
    // and dump opcodes). Call after changing `widgets` (through widgets.edit): the readers
    // get the list's own records, no widget is copied.
    void publishWidgetSnapshot();
    // Main thread: rebuilds the channel index; call when widgets are added or removed or a
    // channel is renamed.
    void indexWidgets();
    // Main thread: the channel index of `widgets`, rebuilt first when the widget count
    // changed since it was built.
    const ChannelIndex& widgetIndex();
    // Positions of the widgets whose channel, quotes skipped, is name (main thread).
    std::span<const uint32_t> widgetsWithChannel(std::string_view name)
    {
        return widgetIndex().find(name);
    }

    WidgetList widgets;
    moodycamel::ReaderWriterQueue<ZorvaneOpcodeData, 512> opcodeQueue;
    int32_t parameterCount = 0;
    std::vector<ParameterChannel> parameterChannels;
    int32_t compileResult = -1;
    int32_t ksmps = 0;
    double zeroDbfs = 0.0;
    double* spin = nullptr;
    const double* spout = nullptr;
    double sampleRate = 44100.0;
    std::vector<iplug::IMidiMsg> midiQueue;
    std::string csdFile;
    std::string compileErrors;
    CSOUND_* csound = nullptr;
    // The instance's host data: the link through which its opcodes and callbacks reach this
    // engine.
    std::shared_ptr<CsoundLink> csoundLink;
    ZorvaneProcessor& processor;
    WidgetSnapshot widgetSnapshot;
    std::shared_ptr<const ChannelIndex> channelIndex;
    // Csound's console once it runs (before, while it compiles, its message buffer holds it).
    ConsoleRing consoleRing;
    // Tables read from files, on their way to the audio thread.
    TableHandover tables;
    // String channels' texts, on their way to the audio thread and back.
    mutable StringChannelHandover strings;
    // Channel counts Csound was set up with (its buffers' strides); kept for rebuilds.
    int32_t outputChannels = 0;
    int32_t inputChannels = 0;
    // setupCsound built the parameters and the widget list, and compiled the CSD unless told
    // to start it later.
    bool setUp = false;
    // Csound opened its MIDI input (the CSD asks for it with -M); only then is midiQueue read.
    bool midiInputOpen = false;
    iplug::ITimeInfo hostTimeWritten; // audio thread, once Csound runs
    // The storage of the host-time channels in the running Csound (found as it is adopted).
    static constexpr size_t kHostTimeChannelCount = 7;
    std::array<double*, kHostTimeChannelCount> hostTimeChannels{};
    void findHostTimeChannels();
    void writeHostTimeChannels(const iplug::ITimeInfo& info, bool all);
    // String channels set through setStringChannel (main thread), in channel order.
    std::map<std::string, std::string> stringChannels;
    // Numbers set through setWidgetNumber (main thread), in channel order.
    std::map<std::string, double> numberChannels;

    // The first option in the CSD's <CsOptions> that would replace the host's MIDI with
    // another module; its text is empty when there is none.
    static OptionWord findForeignModuleOption(const std::string& csdText);
    using MidiOpen = int (*)(CSOUND_*, void**, const char*);
    using MidiRead = int (*)(CSOUND_*, void*, unsigned char*, int);
    using MidiWrite = int (*)(CSOUND_*, void*, const unsigned char*, int);
    // After a compile whose CSD names a MIDI module of its own: Csound's MIDI goes through
    // the given callbacks again, as the plug-in set them before the compile, which the module
    // replaced with its own while Csound compiled; the module never opens.
    static void takeBackMidi(CSOUND_* csound, MidiOpen openInput, MidiRead read,
                             MidiOpen openOutput, MidiWrite write);
    // After the compile, before the start: what the CSD changed in the configuration the
    // plug-in set up (channel counts, sample rate) or made unusable (0dbfs, ksmps), naming
    // the option; an empty string when nothing.
    std::string findConfigurationConflict(const std::string& csdText) const;
    // The same for any compiled instance and set-up: the option (its text as written and its
    // line, or the setting at line 0) and the message; empty when nothing conflicts.
    struct ConfigurationConflict
    {
        OptionWord option;
        std::string message;
    };
    static ConfigurationConflict findConfigurationConflict(CSOUND_* csound, int32_t outputChannels,
                                                           int32_t inputChannels, double sampleRate,
                                                           const std::string& csdText);

private:
    // Csound's message buffer exists (from creation until the console moves to the ring).
    bool messageBuffer = false;

    // Creates, configures, compiles and starts the Csound instance, on a thread of its own,
    // waiting for it at most compileLimit().
    bool startCsound();
    // Destroys the running instance and starts building a new one.
    CsoundBuilder beginCsound();
    // Waits for the build (at most compileLimit()) and adopts what it made, or an empty
    // instance when it did not finish.
    bool finishCsound(CsoundBuilder& builder);
};

} // namespace zorvane
