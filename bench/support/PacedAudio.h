#pragma once
// A host's audio thread: an instance's IAudioProcessor::process called on a thread of its own
// once per block period, at real-time priority where the system grants it (as hosts run
// theirs), 32-bit stereo. A block is due at its place in the stream of periods; one finished
// late is followed at once by the next, as a host catching up after a dropout. What it
// records: for every block how late it finished after it was due, the longest such lateness
// since the last look, and the left output's samples. Nothing on the thread allocates.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "vst3/VST3AudioProcessor.h"

namespace bench
{

class PacedAudio
{
public:
    using Clock = std::chrono::steady_clock;

    // Records the first recordBlocks blocks.
    PacedAudio(iplug::vst3::IAudioProcessor& audioProcessor, int blockFrames, double rate,
               size_t recordBlocks)
        : processor(audioProcessor), frames(blockFrames), in(2, std::vector<float>(blockFrames)),
          out(2, std::vector<float>(blockFrames)),
          left(recordBlocks * static_cast<size_t>(blockFrames)), lateness(recordBlocks)
    {
        period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * blockFrames / rate));
        inPointers = {in[0].data(), in[1].data()};
        outPointers = {out[0].data(), out[1].data()};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outPointers.data();
        data.processMode = iplug::vst3::kRealtime;
        data.symbolicSampleSize = iplug::vst3::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        thread = std::thread([this] { run(); });
        while (!started.load())
            std::this_thread::yield();
    }
    ~PacedAudio() { stop(); }
    PacedAudio(const PacedAudio&) = delete;
    PacedAudio& operator=(const PacedAudio&) = delete;

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    bool realTime() const { return granted; }
    std::chrono::nanoseconds blockPeriod() const { return period; }
    int framesPerBlock() const { return frames; }

    // The longest a block finished after it was due, since the last call.
    std::chrono::nanoseconds takeLongestLateness()
    {
        return std::chrono::nanoseconds(longest.exchange(0));
    }
    // Blocks run so far; the records below hold the first min(that, recordBlocks).
    size_t blocks() const { return count.load(); }
    // After stop(): the left output of each recorded block and how late each finished.
    const std::vector<float>& leftOutput() const { return left; }
    const std::vector<std::chrono::nanoseconds>& blockLateness() const { return lateness; }

private:
    void run()
    {
        sched_param priority{};
        priority.sched_priority = 70;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        started = true;
        auto due = Clock::now();
        size_t block = 0;
        while (!stopping.load(std::memory_order_relaxed))
        {
            processor.process(data);
            const auto late = Clock::now() - due;
            const int64_t lateNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(late).count();
            if (lateNs > longest.load(std::memory_order_relaxed))
                longest.store(lateNs, std::memory_order_relaxed);
            if (block < lateness.size())
            {
                std::copy(out[0].begin(), out[0].end(),
                          left.begin() + static_cast<long>(block) * frames);
                lateness[block] = std::chrono::nanoseconds(lateNs);
            }
            count.store(++block);
            due += period;
            std::this_thread::sleep_until(due);
        }
    }

    iplug::vst3::IAudioProcessor& processor;
    int frames;
    std::chrono::nanoseconds period{};
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
    iplug::vst3::AudioBusBuffers inBus{};
    iplug::vst3::AudioBusBuffers outBus{};
    iplug::vst3::ProcessData data{};
    std::vector<float> left;
    std::vector<std::chrono::nanoseconds> lateness;
    std::atomic<int64_t> longest{0};
    std::atomic<size_t> count{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    bool granted = false;
    std::thread thread;
};

} // namespace bench
