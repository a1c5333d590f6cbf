// Host MIDI for Csound: three bytes per message, program changes dropped, the buffer size
// respected, and every message passed on to the host's MIDI output.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

using Bytes = std::vector<unsigned char>;

// Checks both directions of the plug-in's MIDI path on a real instance. Some tests put messages
// straight into the engine's midiQueue and call ReadMidiData by hand, so the exact bytes and the
// leftovers can be checked. Others send through the host and process audio, then look at the
// sound, the queue and the host's MIDI output. The fixture's orchestra routes every channel to
// instrument 2, which puts out a constant 0.5 while a note is held, so a sample value shows
// whether a note arrived.
class ProcessorMidi : public testing::Test
{
protected:
    // Instrument 2 plays while a note is held: MIDI reached Csound through the callbacks.
    ProcessorMidi()
        : product(makeOrchestraCsd(sectionWith(""),
                                   "massign 0, 2\ninstr 1\nendin\ninstr 2\naOne = 0.5\n"
                                   "outs aOne, aOne\nendin\n",
                                   "ksmps = 32\nnchnls = 2\n0dbfs = 1\n", "f0 z\n", "-n -d -M0"))
    {
        host = product.host();
        plugin = &zorvaneOf(*host);
    }

    Bytes read(int size)
    {
        // Eight guard bytes of 0xEE follow the size the callback is told about; one that changes
        // means it wrote too far.
        Bytes buffer(static_cast<size_t>(size) + 8, 0xEE);
        const int n = ZorvaneProcessor::ReadMidiData(
            plugin->engine.csound, plugin->engine.csoundLink.get(), buffer.data(), size);
        EXPECT_THAT(std::vector<unsigned char>(buffer.begin() + size, buffer.end()),
                    testing::Each(0xEE))
            << "written past the buffer";
        // Cut to the count returned, so callers compare just the bytes delivered; a negative
        // result becomes an empty list.
        buffer.resize(static_cast<size_t>(std::max(n, 0)));
        return buffer;
    }

    void queue(std::initializer_list<iplug::IMidiMsg> messages)
    {
        for (const auto& msg : messages)
            plugin->engine.midiQueue.push_back(msg);
    }

    TestProduct product;
    // Declared after product, so it is destroyed first; plugin points into it and is valid no
    // longer than it.
    std::unique_ptr<iplug::HostDriver> host;
    ZorvaneProcessor* plugin = nullptr;
};

TEST_F(ProcessorMidi, EveryMessageButProgramChangesReachesCsoundAsThreeBytes)
{
    queue({{0, 0x90, 0x3C, 0x64}, {0, 0xC0, 0x05, 0x00}, {0, 0xB0, 0x07, 0x40}});
    EXPECT_THAT(read(1024), ElementsAre(0x90, 0x3C, 0x64, 0xB0, 0x07, 0x40));
    // The dropped program change has left the queue too, not just been skipped.
    EXPECT_THAT(plugin->engine.midiQueue, IsEmpty());

    // Channel pressure has one data byte; the second is sent as it stands.
    queue({{0, 0xD3, 0x22, 0x11}});
    EXPECT_THAT(read(1024), ElementsAre(0xD3, 0x22, 0x11));
}

TEST_F(ProcessorMidi, MessagesThatDoNotFitWaitForTheNextRead)
{
    queue({{0, 0x90, 1, 1}, {0, 0xC1, 7, 0}, {0, 0x90, 2, 2}, {0, 0x90, 3, 3}});
    // Seven bytes hold two whole messages; the program change between them takes no room, and the
    // seventh byte stays unused rather than start a third message.
    EXPECT_THAT(read(7), ElementsAre(0x90, 1, 1, 0x90, 2, 2));
    // Too small for one message, so nothing is taken and the note is still there for the next
    // read.
    EXPECT_THAT(read(2), IsEmpty());
    EXPECT_THAT(read(3), ElementsAre(0x90, 3, 3));
    EXPECT_THAT(read(3), IsEmpty());
}

TEST_F(ProcessorMidi, NoUserDataReadsAndWritesNothing)
{
    queue({{0, 0x90, 1, 1}});
    unsigned char buffer[8] = {};
    EXPECT_EQ(ZorvaneProcessor::ReadMidiData(plugin->engine.csound, nullptr, buffer, 8), 0);
    EXPECT_EQ(ZorvaneProcessor::WriteMidiData(plugin->engine.csound, nullptr, buffer, 3), 0);
    EXPECT_EQ(ZorvaneProcessor::WriteMidiData(plugin->engine.csound, &plugin->engine, buffer, 3),
              3);
}

TEST_F(ProcessorMidi, HostNotesPlayInCsoundAndPassThroughToTheHostOutput)
{
    const std::vector<iplug::IMidiMsg> sent = {
        {0, 0x90, 60, 100}, {3, 0xC0, 5, 0}, {7, 0xB0, 7, 64}};
    for (const auto& msg : sent)
        host->sendMidi(msg);
    const Planar output = processInBlocks(*host, silence(2, 256), 256);
    // The note is not heard from the very first sample, but sounds by the end of the same block;
    // no note-off is sent, so it is still held there.
    EXPECT_EQ(output[0][0], 0.0);
    EXPECT_EQ(output[0][255], 0.5);

    const std::vector<iplug::IMidiMsg> received = host->midiOutput();
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        // The program change at offset 3 is compared as well: it is kept from Csound, not from the
        // host.
        EXPECT_EQ(received[i].mOffset, sent[i].mOffset);
        EXPECT_EQ(received[i].mStatus, sent[i].mStatus);
        EXPECT_EQ(received[i].mData1, sent[i].mData1);
        EXPECT_EQ(received[i].mData2, sent[i].mData2);
    }
}

TEST(ProcessorMidiInput, WithoutMidiInputInTheCsdHostMidiDoesNotPileUp)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\nendin\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    EXPECT_FALSE(plugin->engine.midiInputOpen);
    for (int i = 0; i < 100; ++i)
        host->sendMidi({0, 0x90, 60, 100});
    processInBlocks(*host, silence(2, 64), 64);
    // The messages must go even though no Csound callback reads them.
    EXPECT_THAT(plugin->engine.midiQueue, IsEmpty());

    const std::vector<iplug::IMidiMsg> received = host->midiOutput();
    EXPECT_EQ(received.size(), 100u);
}

} // namespace
