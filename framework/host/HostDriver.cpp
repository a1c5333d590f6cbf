/*
 * Plays the host for one plug-in within the same process. MIDI, automation and ramps are queued
 * until process, which cuts the requested frames into blocks; for each block runBlock prepares the
 * buffers, applies what is pending and calls the plug-in. Calls the plug-in makes to its host are
 * appended to record lists for the caller to compare. The queues have no locks, so they rely on
 * the thread split described in the header.
 */
#include "HostDriver.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace iplug
{

HostDriver::HostDriver(std::unique_ptr<IPlugVST3> plugin) : mPlugin(std::move(plugin))
{
    if (!mPlugin)
        throw std::invalid_argument("HostDriver needs a plug-in");
    mPlugin->SetHostCallbacks(this);
    mMaxBlockSize = std::max(1, mPlugin->GetBlockSize());
    // One queue per parameter, sized once here; automateRamp checks its index against this size.
    mRamps.resize(static_cast<size_t>(mPlugin->NParams()));
    mMidiOutput.reserve(kMaxMidiOutputPerBlock);
}

HostDriver::~HostDriver()
{
    // mPlugin is declared first and so destroyed last. A callback from the plug-in's destructor
    // would reach record vectors that are already gone.
    mPlugin->SetHostCallbacks(nullptr);
}

void HostDriver::setProcessing(double sampleRate, int maxBlockSize)
{
    // At least 1, because process advances by this amount and would never finish with 0.
    mMaxBlockSize = std::max(1, maxBlockSize);
    mPlugin->HostSetProcessing(sampleRate, mMaxBlockSize);
}

void HostDriver::setChannelsConnected(ERoute direction, int nChannels)
{
    mPlugin->HostSetChannelsConnected(direction, nChannels);
}

void HostDriver::sendMidi(const IMidiMsg& msg)
{
    mPendingMidi.push_back(msg);
}

void HostDriver::automate(int paramIdx, double normalizedValue)
{
    mPendingAutomation.push_back({paramIdx, normalizedValue});
}

void HostDriver::automateRamp(int paramIdx, double from, double to, int nBlocks)
{
    if (paramIdx < 0 || paramIdx >= static_cast<int>(mRamps.size()))
        return;
    auto& ramp = mRamps[static_cast<size_t>(paramIdx)];
    // A new ramp replaces what is left of an earlier one for the same parameter.
    ramp.clear();
    if (nBlocks < 2)
    {
        ramp.push_back(to);
        return;
    }
    // Dividing by nBlocks - 1 puts the last value on the target: 0 to 1 over 5 blocks gives 0,
    // 0.25, 0.5, 0.75, 1. A single block would divide by zero, hence the early return above.
    for (int k = 0; k < nBlocks; ++k)
        ramp.push_back(from + (to - from) * k / (nBlocks - 1));
}

void HostDriver::applyPendingEvents()
{
    // Parameters go before MIDI, so notes meet the new values. A ramp follows plain automation and
    // therefore wins for the same parameter. Automation and MIDI are used up by the first block,
    // while a ramp gives one value to each block.
    for (const Automation& a : mPendingAutomation)
        mPlugin->HostSetParameterFromProcessor(a.paramIdx, a.normalizedValue);
    mPendingAutomation.clear();
    for (size_t i = 0; i < mRamps.size(); ++i)
    {
        if (mRamps[i].empty())
            continue;
        mPlugin->HostSetParameterFromProcessor(static_cast<int>(i), mRamps[i].front());
        mRamps[i].pop_front();
    }
    for (const IMidiMsg& msg : mPendingMidi)
        mPlugin->HostProcessMidi(msg);
    mPendingMidi.clear();
}

std::vector<std::vector<double>> HostDriver::process(const std::vector<std::vector<double>>& inputs,
                                                     int nFrames)
{
    nFrames = std::max(0, nFrames);
    const int nOut = mPlugin->NChannelsConnected(kOutput);
    // The plug-in may index input and output buffers up to either bus's width.
    const size_t width = static_cast<size_t>(
        std::max(mPlugin->MaxNChannels(kInput), mPlugin->MaxNChannels(kOutput)));
    const size_t blockFrames = static_cast<size_t>(mMaxBlockSize);
    mInputBuffers.resize(width);
    mOutputBuffers.resize(width);
    mInputPointers.resize(width);
    mOutputPointers.resize(width);
    for (size_t c = 0; c < width; ++c)
    {
        // Sized for the largest block even if fewer frames are requested. An unchanged size does
        // not reallocate.
        mInputBuffers[c].resize(blockFrames);
        mOutputBuffers[c].resize(blockFrames);
    }

    std::vector<std::vector<double>> result(static_cast<size_t>(nOut),
                                            std::vector<double>(static_cast<size_t>(nFrames)));
    mMidiOutput.clear();
    const bool hostHasInput = !inputs.empty();
    int done = 0;
    // The body runs at least once, so process with 0 frames still applies pending events and calls
    // the plug-in with an empty block.
    do
    {
        // 1200 frames with a maximum of 512 run as 512, 512 and 176.
        const int n = std::min(mMaxBlockSize, nFrames - done);
        runBlock(done, n, inputs, hostHasInput);
        for (int c = 0; c < nOut; ++c)
            std::copy_n(mOutputBuffers[static_cast<size_t>(c)].begin(), n,
                        result[static_cast<size_t>(c)].begin() + done);
        done += n;
    } while (done < nFrames);
    return result;
}

void HostDriver::runBlock(int frameOffset, int nFrames,
                          const std::vector<std::vector<double>>& inputs, bool hostHasInput)
{
    for (size_t c = 0; c < mInputBuffers.size(); ++c)
    {
        auto& buffer = mInputBuffers[c];
        // The buffers are reused, so without this a short or missing source would leave samples of
        // the previous block in place.
        std::fill(buffer.begin(), buffer.end(), 0.0);
        if (c < inputs.size())
        {
            const auto& source = inputs[c];
            for (int i = 0; i < nFrames; ++i)
            {
                const size_t at = static_cast<size_t>(frameOffset + i);
                if (at < source.size())
                    buffer[static_cast<size_t>(i)] = source[at];
            }
        }
        // Null pointers appear only when inputs is empty as a whole; a channel merely missing from
        // inputs still gets a zeroed buffer.
        mInputPointers[c] = hostHasInput ? buffer.data() : nullptr;
        // An output the plug-in does not write returns silence instead of the previous block.
        std::fill(mOutputBuffers[c].begin(), mOutputBuffers[c].end(), 0.0);
        mOutputPointers[c] = mOutputBuffers[c].data();
    }
    applyPendingEvents();
    mPlugin->HostProcessBlock(mInputPointers.data(), mOutputPointers.data(), nFrames);
    mPlugin->HostTakeMidiOutput(mMidiOutput);
}

void HostDriver::setParameterFromController(int paramIdx, double normalizedValue)
{
    mPlugin->HostSetParameterFromController(paramIdx, normalizedValue);
}

void HostDriver::idle()
{
    mPlugin->HostIdle();
}

IByteChunk HostDriver::saveState() const
{
    IByteChunk chunk;
    mPlugin->HostGetState(chunk);
    return chunk;
}

int HostDriver::restoreState(const IByteChunk& chunk)
{
    return mPlugin->HostSetState(chunk);
}

void HostDriver::clearRecords()
{
    mParamEvents.clear();
    mResizeRequests.clear();
}

void HostDriver::BeginInformHostOfParamChange(int paramIdx)
{
    // The fixed 0.0 keeps the defaulted equality of ParamEvent usable for events that carry no
    // value.
    mParamEvents.push_back({ParamEvent::kBegin, paramIdx, 0.0});
}

void HostDriver::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
    mParamEvents.push_back({ParamEvent::kInform, paramIdx, normalizedValue});
}

void HostDriver::EndInformHostOfParamChange(int paramIdx)
{
    mParamEvents.push_back({ParamEvent::kEnd, paramIdx, 0.0});
}

bool HostDriver::ResizeHostView(int width, int height)
{
    // Recorded whatever the answer is, so refused requests show up too.
    mResizeRequests.push_back({width, height});
    return mResizeAnswer;
}

} // namespace iplug
