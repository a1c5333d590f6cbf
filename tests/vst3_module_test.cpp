// Loads the VST 3 test module as a Linux host does and drives it through the VST 3
// interfaces: factory and classes, failed creation, buses, 64- and 32-bit processing,
// parameters, MIDI in and out, state, editor changes and the idle pump (on the host's run loop
// or, without one, on a thread of its own).
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "VST3TestHost.h"

using namespace vst3test;

namespace
{

// The two ids share their first twelve bytes, so a lookup has to compare the full sixteen to tell
// them apart. The fifth byte is zero, which rules out C string comparison.
const char kGainCid[16] = {'\xF2', '\xAE', '\xE7', '\x0D', '\x00', '\xDE', '\x4F', '\x4E',
                           'T',    'e',    's',    't',    'G',    'a',    'i',    'n'};
const char kBrokenCid[16] = {'\xF2', '\xAE', '\xE7', '\x0D', '\x00', '\xDE', '\x4F', '\x4E',
                             'T',    'e',    's',    't',    'B',    'a',    'd',    '!'};

// T has to match the real signature of the export, because the cast checks nothing.
template <class T> T fixtureExport(const LoadedModule& module, const char* name)
{
    return reinterpret_cast<T>(module.symbol(name));
}

// Loads the module anew for each test's fixture object. A failed load is a fatal failure in SetUp,
// so the test body is skipped and can use module.factory without checking.
class Vst3ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(module.ok()) << module.error(); }

    // Stereo buffers filled with a ramp.
    template <class Sample> static std::vector<std::vector<Sample>> ramp(int frames)
    {
        std::vector<std::vector<Sample>> buffers(2, std::vector<Sample>(frames));
        // Channel 0 starts 0.001, 0.002 and channel 1 starts 0.002, 0.004. No sample is zero and
        // the channels differ, so silence or swapped channels cannot pass as a copy.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                buffers[c][i] = static_cast<Sample>((i + 1) * 0.001 * (c + 1));
        return buffers;
    }

    // A member, so it is destroyed after the locals of the test body: instances let go of their
    // objects while the module object still exists.
    LoadedModule module{VST3_TEST_MODULE};
};

TEST_F(Vst3ModuleTest, FactoryDescribesItsClasses)
{
    v::PFactoryInfo info{};
    ASSERT_EQ(module.factory->getFactoryInfo(&info), v::kResultOk);
    EXPECT_STREQ(info.vendor, "ZorvaneAudio");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(module.factory->countClasses(), 2);
    ASSERT_NE(module.factory3, nullptr);

    v::PClassInfo2 info2{};
    ASSERT_EQ(module.factory3->getClassInfo2(0, &info2), v::kResultOk);
    // Built with an explicit length, since the zero byte inside the id would end a C string early.
    EXPECT_EQ(std::string(info2.cid, 16), std::string(kGainCid, 16));
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.name, "VST3 Test Gain");
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Fx");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.12");

    v::PClassInfoW infoW{};
    ASSERT_EQ(module.factory3->getClassInfoUnicode(0, &infoW), v::kResultOk);
    EXPECT_EQ(utf8(infoW.name), "VST3 Test Gain");
    EXPECT_EQ(utf8(infoW.sdkVersion), "VST 3.7.12");

    v::PClassInfo plain{};
    // With two classes the valid indexes are 0 and 1, so 2 is the first beyond the end and -1 lies
    // just below the start.
    EXPECT_EQ(module.factory->getClassInfo(2, &plain), v::kInvalidArgument);
    EXPECT_EQ(module.factory->getClassInfo(-1, &plain), v::kInvalidArgument);
}

TEST_F(Vst3ModuleTest, EveryFactoryRequestGetsTheSameFactory)
{
    using FactoryFn = v::IPluginFactory* (*)();
    auto getFactory = fixtureExport<FactoryFn>(module, "GetPluginFactory");
    v::IPluginFactory* again = getFactory();
    EXPECT_EQ(again, module.factory);
    // The entry point hands out a reference that the caller owns, even when the factory is the
    // same object, so it has to be given back.
    again->release();
}

TEST_F(Vst3ModuleTest, FailedCreationIsReportedNotThrown)
{
    // Starts as a non-null value, so the null check proves that the failed call cleared the
    // pointer itself.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.factory->createInstance(kBrokenCid, v::IComponent::iid.bytes, &obj),
              v::kResultFalse);
    EXPECT_EQ(obj, nullptr);
    const char unknown[16] = {};
    // An id the factory does not know gives kNoInterface, while kBrokenCid gives kResultFalse, so
    // a host can tell a missing class from a failed creation.
    EXPECT_EQ(module.factory->createInstance(unknown, v::IComponent::iid.bytes, &obj),
              v::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3ModuleTest, OneObjectOffersEveryInterface)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    void* a = nullptr;
    void* b = nullptr;
    // Asking for FUnknown must give the same pointer whichever interface is asked; that is how a
    // host recognises the processor and the controller as one object. Each successful query adds a
    // reference, released below.
    ASSERT_EQ(instance.processor->queryInterface(v::FUnknown::iid.bytes, &a), v::kResultOk);
    ASSERT_EQ(instance.controller->queryInterface(v::FUnknown::iid.bytes, &b), v::kResultOk);
    EXPECT_EQ(a, b);
    static_cast<v::FUnknown*>(a)->release();
    static_cast<v::FUnknown*>(b)->release();
    for (const v::Uid* iid : {&v::IMidiMapping::iid, &v::IProcessContextRequirements::iid})
    {
        void* p = nullptr;
        EXPECT_EQ(instance.component->queryInterface(iid->bytes, &p), v::kResultOk);
        ASSERT_NE(p, nullptr);
        static_cast<v::FUnknown*>(p)->release();
    }
    // Non-null beforehand, so that a refused query is seen to write null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(instance.component->queryInterface(v::IPlugView::iid.bytes, &none), v::kNoInterface);
    EXPECT_EQ(none, nullptr);
    v::TUID controllerId{};
    // The controller is the component object itself, so there is no separate controller class to
    // name.
    EXPECT_NE(instance.component->getControllerClassId(controllerId), v::kResultOk);
    EXPECT_EQ(instance.controller->createView("editor"), nullptr);
}

TEST_F(Vst3ModuleTest, BusesFollowTheChannelConfiguration)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    v::IComponent& c = *instance.component;
    EXPECT_EQ(c.getBusCount(v::kAudio, v::kInput), 1);
    EXPECT_EQ(c.getBusCount(v::kAudio, v::kOutput), 1);
    EXPECT_EQ(c.getBusCount(v::kEvent, v::kInput), 1);
    EXPECT_EQ(c.getBusCount(v::kEvent, v::kOutput), 1);
    v::BusInfo bus{};
    ASSERT_EQ(c.getBusInfo(v::kAudio, v::kOutput, 0, bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, v::kMain);
    EXPECT_EQ(utf8(bus.name), "Output");
    EXPECT_EQ(c.getBusInfo(v::kAudio, v::kOutput, 1, bus), v::kInvalidArgument);

    v::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(instance.processor->getBusArrangement(v::kInput, 0, arrangement), v::kResultOk);
    EXPECT_EQ(arrangement, v::SpeakerArr::kStereo);
    // A speaker arrangement is a bit mask with one bit per speaker, so 0x7 asks for three
    // channels. It is refused, while mono is accepted and then reported by the bus.
    v::SpeakerArrangement three = 0x7;
    v::SpeakerArrangement mono = v::SpeakerArr::kMono;
    EXPECT_EQ(instance.processor->setBusArrangements(&three, 1, &three, 1), v::kResultFalse);
    EXPECT_EQ(instance.processor->setBusArrangements(&mono, 1, &mono, 1), v::kResultTrue);
    ASSERT_EQ(instance.processor->getBusArrangement(v::kOutput, 0, arrangement), v::kResultOk);
    EXPECT_EQ(arrangement, v::SpeakerArr::kMono);

    // A mono host: the plug-in sees one connected channel and leaves the other alone.
    ASSERT_TRUE(instance.start(nullptr, 48000, 64, v::kSample64));
    auto in = ramp<double>(16);
    // The ramp holds only positive values, so a frame left at -1 would show that the block was not
    // written completely.
    std::vector<std::vector<double>> out(1, std::vector<double>(16, -1.0));
    // Keeps the first channel alone, to match the mono arrangement accepted above.
    in.resize(1);
    ASSERT_EQ(instance.process(in, out, 16), v::kResultOk);
    EXPECT_EQ(out[0], in[0]);
}

// Runs its tests once for float and once for double. The base class depends on Sample, so test
// bodies reach inherited members through this->.
template <class Sample> class Vst3ProcessTest : public Vst3ModuleTest
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Vst3ProcessTest, SampleTypes);

TYPED_TEST(Vst3ProcessTest, ParameterChangesApplyBeforeTheBlock)
{
    // Has to agree with TypeParam, because it tells the plug-in whether the host's buffers hold
    // floats or doubles.
    constexpr v::int32 size = std::is_same_v<TypeParam, double> ? v::kSample64 : v::kSample32;
    Instance instance(this->module.factory, kGainCid);
    ASSERT_TRUE(instance.start(nullptr, 44100, 64, size));
    auto in = this->template ramp<TypeParam>(64);
    std::vector<std::vector<TypeParam>> out(2, std::vector<TypeParam>(64));
    ASSERT_EQ(instance.process(in, out, 64), v::kResultOk);
    EXPECT_EQ(out, in); // gain 1 at its default

    // Two points: the block runs with the last (normalized 0.25 is gain 0.5).
    ParameterChanges changes;
    // Normalized 1.0 is gain 2, and the later point at frame 40 overrides it even for the frames
    // before 40. The first sample of channel 0 therefore goes from 0.001 to 0.0005, not to 0.002.
    changes.add(0, 0, 1.0);
    changes.add(0, 40, 0.25);
    ASSERT_EQ(instance.process(in, out, 64, &changes), v::kResultOk);
    // Halving is exact in binary floating point, so even the float run can be compared at double
    // precision.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_DOUBLE_EQ(out[c][i], static_cast<TypeParam>(in[c][i] * 0.5)) << c << " " << i;
    // The change came in through the processor, yet the controller reports it too, because both
    // share one parameter value.
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(0), 0.25);
}

TYPED_TEST(Vst3ProcessTest, BlocksLongerThanTheMaximumAreProcessedWhole)
{
    constexpr v::int32 size = std::is_same_v<TypeParam, double> ? v::kSample64 : v::kSample32;
    Instance instance(this->module.factory, kGainCid);
    ASSERT_TRUE(instance.start(nullptr, 44100, 32, size));
    auto in = this->template ramp<TypeParam>(100);
    // 100 frames against a maximum of 32 is three full blocks and 4 frames more. The ramp peaks at
    // 0.2, so a 9 left in the output would expose a tail that was not processed.
    std::vector<std::vector<TypeParam>> out(2, std::vector<TypeParam>(100, 9));
    ASSERT_EQ(instance.process(in, out, 100), v::kResultOk);
    EXPECT_EQ(out, in);
}

TEST_F(Vst3ModuleTest, DegenerateBlocksDoNotCrash)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    // No setupProcessing, no initialize: the host's first call is process.
    auto in = ramp<double>(48);
    std::vector<std::vector<double>> out(2, std::vector<double>(48));
    EXPECT_EQ(instance.process(in, out, 48), v::kResultOk);
    EXPECT_EQ(out, in);

    std::vector<std::vector<double>> none;
    EXPECT_EQ(instance.process(none, none, 0), v::kResultOk);  // 0 frames, no buses
    EXPECT_EQ(instance.process(none, none, 32), v::kResultOk); // frames but no buffers
    EXPECT_EQ(instance.process(in, none, -5), v::kResultOk);   // a negative count

    // Input bus without buffers: silence goes in.
    std::fill(out[0].begin(), out[0].end(), 1.0);
    EXPECT_EQ(instance.process(none, out, 48), v::kResultOk);
    EXPECT_EQ(out[0], std::vector<double>(48, 0.0));

    // Host channel buffers that are null are skipped.
    v::AudioBusBuffers bus{};
    double* nulls[2] = {nullptr, nullptr};
    bus.numChannels = 2;
    bus.channelBuffers64 = nulls;
    v::ProcessData data{};
    data.symbolicSampleSize = v::kSample64;
    data.numSamples = 48;
    data.numInputs = 1;
    data.numOutputs = 1;
    // One bus serves as input and output, as in processing in place. It announces two channels,
    // but both pointers are null.
    data.inputs = &bus;
    data.outputs = &bus;
    EXPECT_EQ(instance.processor->process(data), v::kResultOk);
}

TEST_F(Vst3ModuleTest, SetupProcessingReachesThePlugin)
{
    using CountFn = int (*)();
    auto resets = fixtureExport<CountFn>(module, "VST3TestResetCount");
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    // The counter belongs to the module, not to the instance, so the test compares against a
    // starting value rather than an absolute count.
    const int before = resets();
    v::ProcessSetup setup{v::kRealtime, v::kSample32, 256, 96000.0};
    EXPECT_EQ(instance.processor->setupProcessing(setup), v::kResultOk);
    EXPECT_EQ(resets(), before + 1);
    // A maximum block of 0 frames is refused, and so is a sample size of 7 below, which is neither
    // kSample32 nor kSample64.
    v::ProcessSetup broken{v::kRealtime, v::kSample32, 0, 96000.0};
    EXPECT_EQ(instance.processor->setupProcessing(broken), v::kInvalidArgument);
    v::ProcessSetup odd{v::kRealtime, 7, 256, 96000.0};
    EXPECT_EQ(instance.processor->setupProcessing(odd), v::kInvalidArgument);
    EXPECT_EQ(instance.processor->canProcessSampleSize(v::kSample64), v::kResultTrue);
}

TEST_F(Vst3ModuleTest, MidiGoesInAndComesOutAsEvents)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.start(nullptr, 48000, 64, v::kSample64));
    void* p = nullptr;
    ASSERT_EQ(instance.component->queryInterface(v::IMidiMapping::iid.bytes, &p), v::kResultOk);
    auto* mapping = static_cast<v::IMidiMapping*>(p);
    // VST 3 hosts deliver controllers as parameter changes, not as events. The mapping gives the
    // parameter id for a bus, channel and controller, and the host then automates that id.
    v::ParamID volume = 0;
    v::ParamID bend = 0;
    v::ParamID pressure = 0;
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 3, 7, volume), v::kResultTrue);
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 3, v::kPitchBend, bend), v::kResultTrue);
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, v::kAfterTouch, pressure), v::kResultTrue);
    v::ParamID unused = 0;
    // There is one event bus, so bus 1 is refused; channels run from 0 to 15, so 16 is refused.
    // Program change has no parameter here.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, unused), v::kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 16, 7, unused), v::kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, v::kCtrlProgramChange, unused),
              v::kResultFalse);
    mapping->release();

    EventList in;
    in.addNoteOn(5, 3, 60, 0.5f);
    in.addPolyPressure(7, 3, 60, 1.0f);
    in.addNoteOff(20, 3, 60, 0.0f);
    ParameterChanges changes;
    // Added out of frame order across the parameters (10, 2, 30) and apart from the notes, so the
    // plug-in has to merge two sources by time.
    changes.add(volume, 10, 1.0);
    changes.add(bend, 2, 0.5);
    changes.add(pressure, 30, 0.5);
    EventList out;
    auto audioIn = ramp<double>(64);
    std::vector<std::vector<double>> audioOut(2, std::vector<double>(64));
    ASSERT_EQ(instance.process(audioIn, audioOut, 64, &changes, &in, &out), v::kResultOk);

    // The plug-in passes everything through; it leaves in frame order.
    ASSERT_EQ(out.events.size(), 6u);
    // Three events and three parameter changes give six entries, at frames 2, 5, 7, 10, 20 and 30.
    const auto& e = out.events;
    EXPECT_EQ(e[0].sampleOffset, 2);
    EXPECT_EQ(e[0].type, v::Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(e[0].midiCCOut.controlNumber, v::kPitchBend);
    EXPECT_EQ(e[0].midiCCOut.channel, 3);
    // Pitch bend has 14 bits: the normalized 0.5 becomes the centre 8192, which is 64 * 128 + 0.
    EXPECT_EQ(e[0].midiCCOut.value, 0);   // 8192: low seven bits
    EXPECT_EQ(e[0].midiCCOut.value2, 64); // high seven bits
    EXPECT_EQ(e[1].type, v::Event::kNoteOnEvent);
    EXPECT_EQ(e[1].sampleOffset, 5);
    EXPECT_EQ(e[1].noteOn.channel, 3);
    EXPECT_EQ(e[1].noteOn.pitch, 60);
    // Velocity passes through seven-bit MIDI: 0.5 * 127 = 63.5 rounds to 64, so it returns as
    // 64/127, about 0.504.
    EXPECT_FLOAT_EQ(e[1].noteOn.velocity, 64 / 127.0f);
    EXPECT_EQ(e[2].type, v::Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(e[2].midiCCOut.controlNumber, v::kCtrlPolyPressure);
    // Poly pressure uses both data fields: the key goes in value, and the pressure in value2,
    // where 1.0 becomes 127.
    EXPECT_EQ(e[2].midiCCOut.value, 60);
    EXPECT_EQ(e[2].midiCCOut.value2, 127);
    EXPECT_EQ(e[3].midiCCOut.controlNumber, 7);
    EXPECT_EQ(e[3].midiCCOut.channel, 3);
    EXPECT_EQ(e[3].midiCCOut.value, 127);
    EXPECT_EQ(e[4].type, v::Event::kNoteOffEvent);
    EXPECT_EQ(e[4].noteOff.pitch, 60);
    EXPECT_EQ(e[5].midiCCOut.controlNumber, v::kAfterTouch);
    EXPECT_EQ(e[5].midiCCOut.channel, 0);
    // 0.5 * 127 = 63.5, rounded up as for the velocity. Channel pressure was mapped on channel 0,
    // unlike the other two.
    EXPECT_EQ(e[5].midiCCOut.value, 64);

    // Nothing is left over for the next block.
    EventList nextOut;
    ASSERT_EQ(instance.process(audioIn, audioOut, 64, nullptr, nullptr, &nextOut), v::kResultOk);
    EXPECT_TRUE(nextOut.events.empty());
}

TEST_F(Vst3ModuleTest, NoteOnVelocityNeverBecomesANoteOff)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.start(nullptr, 48000, 64, v::kSample64));
    EventList in;
    // 0.001 * 127 is about 0.13 and would round to 0, and MIDI reads a note-on with velocity 0 as
    // a note-off. The velocity therefore has to stay above zero on its way through.
    in.addNoteOn(0, 0, 64, 0.001f);
    EventList out;
    std::vector<std::vector<double>> none;
    // A block of 0 frames without buffers still has to carry its events.
    ASSERT_EQ(instance.process(none, none, 0, nullptr, &in, &out), v::kResultOk);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].type, v::Event::kNoteOnEvent);
    EXPECT_GT(out.events[0].noteOn.velocity, 0.0f);
}

TEST_F(Vst3ModuleTest, ParametersDescribeThemselves)
{
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    v::IEditController& c = *instance.controller;
    // Two parameters of its own plus one for each of 130 controllers on 16 channels, 2082 in
    // total. The 130 are the 128 MIDI controllers, channel pressure and pitch bend.
    EXPECT_EQ(c.getParameterCount(), 2 + 16 * 130);

    v::ParameterInfo info{};
    ASSERT_EQ(c.getParameterInfo(0, info), v::kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(utf8(info.title), "Gain");
    EXPECT_EQ(utf8(info.units), "x");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.flags, v::ParameterInfo::kCanAutomate);
    ASSERT_EQ(c.getParameterInfo(1, info), v::kResultOk);
    EXPECT_EQ(utf8(info.title), "Mode");
    // Three steps mean four values, 0 to 3, so the default of 1 is normalized to 1/3.
    EXPECT_EQ(info.stepCount, 3);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 1.0 / 3.0);
    // Index 2 is the first MIDI controller parameter. It is hidden and not automatable, so that
    // the 2080 of them stay out of the user's lists.
    ASSERT_EQ(c.getParameterInfo(2, info), v::kResultOk);
    EXPECT_EQ(info.flags & v::ParameterInfo::kIsHidden, v::ParameterInfo::kIsHidden);
    EXPECT_EQ(info.flags & v::ParameterInfo::kCanAutomate, 0);
    EXPECT_EQ(c.getParameterInfo(c.getParameterCount(), info), v::kInvalidArgument);

    // Gain runs linearly from 0 to 2, so 0.75 normalized is 1.5 plain.
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(0, 0.75), 1.5);
    EXPECT_DOUBLE_EQ(c.plainParamToNormalized(0, 1.5), 0.75);
    EXPECT_DOUBLE_EQ(c.plainParamToNormalized(0, 7.0), 1.0); // clamped to the range
    v::String128 text{};
    // 2/3 of the range 0 to 3 is 2, shown without decimals.
    ASSERT_EQ(c.getParamStringByValue(1, 2.0 / 3.0, text), v::kResultOk);
    EXPECT_EQ(utf8(text), "2");
    v::ParamValue value = 0;
    std::u16string typed = u"1.5";
    ASSERT_EQ(c.getParamValueByString(0, typed.data(), value), v::kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.75);
    // Text that is not a number is refused, not read as zero.
    std::u16string junk = u"loud";
    EXPECT_EQ(c.getParamValueByString(0, junk.data(), value), v::kResultFalse);

    EXPECT_EQ(c.setParamNormalized(0, 0.125), v::kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(0), 0.125);
    EXPECT_EQ(c.setParamNormalized(12345, 0.5), v::kInvalidArgument);
}

TEST_F(Vst3ModuleTest, StateRoundTripsThroughTheStream)
{
    std::vector<uint8_t> saved;
    {
        // This instance is gone before the next one loads, so the restored values can come only
        // from the saved bytes.
        Instance instance(module.factory, kGainCid);
        ASSERT_TRUE(instance.ok());
        instance.controller->setParamNormalized(0, 0.25);
        instance.controller->setParamNormalized(1, 1.0);
        saved = instance.saveState();
    }
    ASSERT_EQ(saved.size(), 16u); // two 8-byte doubles
    double values[2];
    std::memcpy(values, saved.data(), sizeof(values));
    // The stream holds plain values, not normalized ones: 0.25 of the gain range is 0.5, and 1.0
    // of the mode range is 3.
    EXPECT_DOUBLE_EQ(values[0], 0.5);
    EXPECT_DOUBLE_EQ(values[1], 3.0);

    Instance restored(module.factory, kGainCid);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored.loadState(saved), v::kResultOk);
    EXPECT_DOUBLE_EQ(restored.controller->getParamNormalized(0), 0.25);
    EXPECT_DOUBLE_EQ(restored.controller->getParamNormalized(1), 1.0);

    // Too short: refused, and nothing changes.
    restored.controller->setParamNormalized(1, 2.0 / 3.0); // on a step
    saved.resize(8);
    EXPECT_EQ(restored.loadState(saved), v::kResultFalse);
    EXPECT_DOUBLE_EQ(restored.controller->getParamNormalized(0), 0.25);
    EXPECT_DOUBLE_EQ(restored.controller->getParamNormalized(1), 2.0 / 3.0);
    EXPECT_EQ(restored.component->setState(nullptr), v::kInvalidArgument);
}

TEST_F(Vst3ModuleTest, EditorChangesReachTheComponentHandler)
{
    using SendFn = bool (*)(int, double);
    auto sendFromUI = fixtureExport<SendFn>(module, "VST3TestSendFromUI");
    Instance instance(module.factory, kGainCid);
    ASSERT_TRUE(instance.ok());
    ComponentHandler handler;
    ASSERT_EQ(instance.controller->setComponentHandler(&handler), v::kResultOk);
    // The controller holds one reference to the handler. The handler is a local that goes before
    // the instance does, so it has to be detached below while it still exists.
    EXPECT_EQ(handler.refs, 1);
    ASSERT_TRUE(sendFromUI(0, 0.75));
    // A host expects an edit as begin, perform, end, in that order, to record it as one gesture.
    // Only the perform call carries a value.
    const std::vector<ComponentHandler::Call> expected = {
        {"begin", 0, 0.0}, {"perform", 0, 0.75}, {"end", 0, 0.0}};
    EXPECT_EQ(handler.calls, expected);
    instance.controller->setComponentHandler(nullptr);
    EXPECT_EQ(handler.refs, 0);
}

TEST_F(Vst3ModuleTest, IdleRunsOnTheHostRunLoop)
{
    using CountFn = int (*)();
    auto idles = fixtureExport<CountFn>(module, "VST3TestIdleCount");
    // Declared outside the inner block, so its reference count can be checked after the instance
    // has gone.
    RunLoopContext runLoop;
    {
        Instance instance(module.factory, kGainCid);
        ASSERT_TRUE(instance.start(&runLoop, 48000, 64, v::kSample64));
        ASSERT_EQ(runLoop.timers.size(), 1u);
        EXPECT_EQ(runLoop.timers[0].second, 20u);
        // The timers fire only when the test calls fireTimers(), so two calls must add exactly two
        // idles.
        const int before = idles();
        runLoop.fireTimers();
        runLoop.fireTimers();
        EXPECT_EQ(idles(), before + 2);
        // With a run loop, nothing else runs the idle pump.
        instance.controller->getParamNormalized(0);
        // 60 ms is three periods of the 20 ms timer, long enough for a thread running beside it to
        // raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(idles(), before + 2);
        instance.stop();
        EXPECT_TRUE(runLoop.timers.empty());
    }
    EXPECT_EQ(runLoop.refs, 0);
}

TEST_F(Vst3ModuleTest, IdleFindsTheRunLoopOfTheFactoryContext)
{
    RunLoopContext runLoop;
    // Gives the run loop to the factory alone. The context the instance is started with is a plain
    // one, so the timer registered below shows the fallback to the factory's context.
    ASSERT_EQ(module.factory3->setHostContext(&runLoop), v::kResultOk);
    {
        Instance instance(module.factory, kGainCid);
        PlainContext plain;
        ASSERT_TRUE(instance.start(&plain, 48000, 64, v::kSample64));
        EXPECT_EQ(runLoop.timers.size(), 1u);
    }
    // stop() is not called in this test, so it is the instance's destruction that has to
    // unregister the timer.
    EXPECT_TRUE(runLoop.timers.empty());
    // The factory holds a reference to the context until it is replaced, so it is cleared before
    // the local run loop goes.
    module.factory3->setHostContext(nullptr);
    EXPECT_EQ(runLoop.refs, 0);
}

TEST_F(Vst3ModuleTest, WithoutARunLoopIdleRunsOnItsOwnUntilTerminate)
{
    using CountFn = int (*)();
    auto idles = fixtureExport<CountFn>(module, "VST3TestIdleCount");
    Instance instance(module.factory, kGainCid);
    PlainContext plain;
    ASSERT_TRUE(instance.start(&plain, 48000, 64, v::kSample64));
    const int before = idles();
    // A bound for a pump that never runs, not a measure of one that runs late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for three more idles, not for a fixed time, so a slow machine delays the test without
    // failing it.
    while (idles() < before + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(idles(), before + 3);
    instance.stop();
    // Read after stop(), which must not return while the pump can still run: a single further idle
    // in the next 60 ms would fail the comparison.
    const int stopped = idles();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(idles(), stopped);
}

} // namespace
