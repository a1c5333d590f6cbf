// The configuration the plug-in gives Csound holds against the CSD's own options: what would
// corrupt memory or audio is refused before Csound starts, and the instance stays silent with
// one record naming the option; a MIDI module of the CSD's own, which would take the host's
// MIDI (or process) away, is overridden.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "CsdOptions.h"
#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneLog.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{

// The first option written with one of the prefixes (with its value when that is the next
// word), or the fallback (at no line).
OptionWord findOption(const std::vector<OptionWord>& words,
                      const std::vector<std::string>& prefixes, const std::string& fallback)
{
    for (size_t i = 0; i < words.size(); ++i)
        for (const auto& prefix : prefixes)
            if (words[i].text.rfind(prefix, 0) == 0)
                return words[i].text == prefix && i + 1 < words.size()
                           ? OptionWord{words[i].text + " " + words[i + 1].text, words[i].line}
                           : words[i];
    return {fallback, 0};
}

std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

OptionWord Engine::findForeignModuleOption(const std::string& csdText)
{
    // Another MIDI module cuts the host's MIDI off; some open devices or windows of their own
    // and end the host's process when they cannot.
    const std::string midiModule = "-+rtmidi=";
    for (const auto& word : readOptionWords(csdText))
        if (word.text.rfind(midiModule, 0) == 0 && word.text != midiModule + "hostbased")
            return word;
    return {};
}

void Engine::takeBackMidi(CSOUND* csound, MidiOpen openInput, MidiRead read, MidiOpen openOutput,
                          MidiWrite write)
{
    csoundSetHostMIDIIO(csound);
    csoundSetExternalMidiInOpenCallback(csound, openInput);
    csoundSetExternalMidiReadCallback(csound, read);
    csoundSetExternalMidiOutOpenCallback(csound, openOutput);
    csoundSetExternalMidiWriteCallback(csound, write);
    // The module's own would close devices it never opened, with data that is not its own.
    csoundSetExternalMidiInCloseCallback(csound, nullptr);
    csoundSetExternalMidiOutCloseCallback(csound, nullptr);
    csoundSetExternalMidiErrorStringCallback(csound, nullptr);
}

std::string Engine::findConfigurationConflict(const std::string& csdText) const
{
    return findConfigurationConflict(csound, outputChannels, inputChannels, sampleRate, csdText)
        .message;
}

Engine::ConfigurationConflict
Engine::findConfigurationConflict(CSOUND_* csound, int32_t outputChannels, int32_t inputChannels,
                                  double sampleRate, const std::string& csdText)
{
    const auto words = readOptionWords(csdText);
    const auto outputs = static_cast<int32_t>(csoundGetNchnls(csound));
    if (outputs != outputChannels)
    {
        const auto option = findOption(words, {"--nchnls="}, "an option");
        return {option, option.text + " gives Csound " + std::to_string(outputs) +
                            " output channel(s) where the plug-in has " +
                            std::to_string(outputChannels)};
    }
    const auto inputs = static_cast<int32_t>(csoundGetNchnlsInput(csound));
    // With no inputs the plug-in writes none, whatever Csound makes of a count of 0.
    if (inputChannels > 0 && inputs != inputChannels)
    {
        const auto option = findOption(words, {"--nchnls_i="}, "an option");
        return {option, option.text + " gives Csound " + std::to_string(inputs) +
                            " input channel(s) where the plug-in has " +
                            std::to_string(inputChannels)};
    }
    // Csound keeps the rate it was given in single precision (1234.5678 Hz reads back as
    // 1234.5677490234375): the host's rate is compared as Csound stores it.
    const double rate = csoundGetSr(csound);
    if (static_cast<float>(rate) != static_cast<float>(sampleRate))
    {
        const auto option = findOption(words, {"-r", "--sample-rate="}, "an option");
        return {option, option.text + " runs Csound at " + number(rate) +
                            " Hz where the host runs at " + number(sampleRate) + " Hz"};
    }
    const double level = csoundGet0dBFS(csound);
    if (!std::isfinite(level) || level <= 0.0)
        return {{"0dbfs", 0}, "0dbfs is " + number(level) + ", which no sample can be scaled by"};
    if (csoundGetKsmps(csound) < 1)
        return {{"ksmps", 0}, "ksmps is below 1"};
    return {};
}

} // namespace zorvane
