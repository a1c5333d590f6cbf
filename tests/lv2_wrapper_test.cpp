// The LV2 binding as a host drives it through the descriptor: ports, control values, MIDI in
// and out, latency, saved state, and the idle pump on the host's worker.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "FrameworkTestPlugin.h"
#include "IPlugLog.h"
#include "lv2/LV2Entry.h"
#include "lv2/LV2Plugin.h"
#include "lv2/LV2Ports.h"

using frameworktest::kFreq;
using frameworktest::kGain;
using frameworktest::kMode;
using frameworktest::TestPlugin;
using iplug::lv2::PortLayout;
using ::testing::ElementsAre;

namespace
{

// The host's URID map: one number per URI, from 1.
struct UridMap
{
    // Filled on demand by the map function. Numbers are never taken back, so a URI keeps its
    // number for the whole test.
    std::map<std::string, LV2_URID> ids;
    // The handle is the address of this object, so a copy of the struct would still write into the
    // original's map.
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle handle, const char* uri)
                         {
                             auto& known = static_cast<UridMap*>(handle)->ids;
                             // The new number is worked out before the insertion: with two URIs
                             // known, a third gets 3. For a URI already present emplace inserts
                             // nothing and returns the old entry, so asking twice gives the same
                             // number. Counting from 1 keeps 0 free, which LV2 reserves for "no
                             // URID".
                             auto [it, added] =
                                 known.emplace(uri, static_cast<LV2_URID>(known.size() + 1));
                             return it->second;
                         }};
    LV2_URID operator()(const char* uri) { return feature.map(feature.handle, uri); }
};

// A worker that runs scheduled work when the test says so.
struct Worker
{
    int scheduled = 0;
    // Scheduling only counts the request and drops its size and data. Nothing runs by itself: a
    // test has to call the plug-in's work function to play the worker thread's part.
    LV2_Worker_Schedule feature{
        this,
        [](LV2_Worker_Schedule_Handle handle, uint32_t, const void*) -> LV2_Worker_Status
        {
            ++static_cast<Worker*>(handle)->scheduled;
            return LV2_WORKER_SUCCESS;
        }};
};

// A state store holding properties in memory.
struct StateStore
{
    struct Property
    {
        // A copy of the value, since the pointer passed to store is only good during that call.
        std::vector<uint8_t> bytes;
        uint32_t type;
    };
    std::map<uint32_t, Property> properties;

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t /*flags*/)
    {
        auto* bytes = static_cast<const uint8_t*>(value);
        // Indexing by key means that a second save under the same key replaces the first.
        static_cast<StateStore*>(handle)->properties[key] = {{bytes, bytes + size}, type};
        return LV2_STATE_SUCCESS;
    }
    // Returns null for an unknown key and leaves the three outputs untouched. Otherwise the
    // pointer leads into the stored vector, so it holds only until that property is resized or
    // replaced.
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags)
    {
        auto& properties = static_cast<StateStore*>(handle)->properties;
        auto it = properties.find(key);
        if (it == properties.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD;
        return it->second.bytes.data();
    }
};

// An atom sequence port buffer of fixed room.
struct SequenceBuffer
{
    // Atoms must start on a 64-bit boundary, hence the alignment. The bytes start zeroed, which is
    // not yet a valid sequence: clearForInput() has to write the header before events are
    // appended.
    alignas(8) uint8_t bytes[4096]{};
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(bytes); }
    // Makes the sequence empty. An atom's size leaves out its own header but counts the sequence
    // body's unit and padding, so an empty sequence has the size of that body and not 0. Unit 0
    // means that time stamps are in frames.
    void clearForInput(LV2_URID sequenceType)
    {
        sequence()->atom.type = sequenceType;
        sequence()->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence()->body = {0, 0};
    }
    // By LV2 convention an output port arrives as a chunk whose size is the room behind the atom
    // header, here 4096 - 8 = 4088 bytes. The plug-in overwrites type and size with what it wrote,
    // so this is needed before each run.
    void giveRoomForOutput(LV2_URID chunkType)
    {
        sequence()->atom.type = chunkType;
        sequence()->atom.size = sizeof(bytes) - sizeof(LV2_Atom);
    }
    // Takes messages of at most three bytes, the room in the local event. Events have to be
    // appended in order of their frames, because a sequence is sorted by time and this only adds
    // at the end.
    void appendMidi(LV2_URID midiType, int64_t frame, std::vector<uint8_t> message)
    {
        struct
        {
            LV2_Atom_Event event;
            uint8_t data[3];
        } event{};
        event.event.time.frames = frame;
        event.event.body.type = midiType;
        event.event.body.size = static_cast<uint32_t>(message.size());
        std::memcpy(event.data, message.data(), message.size());
        // Copies the event behind the last one and grows the sequence by the padded size: a
        // three-byte message takes 16 + 3 = 19 bytes, rounded up to 24.
        lv2_atom_sequence_append_event(sequence(), sizeof(bytes) - sizeof(LV2_Atom), &event.event);
    }
};

// Plays the host for one plug-in instance. GoogleTest builds a new fixture for each test, so URID
// numbers, port buffers and counters start afresh. The instance keeps pointers into these members,
// which is why TearDown() destroys it before they go away.
class LV2Wrapper : public ::testing::Test
{
protected:
    static iplug::lv2::Description describe(int latency)
    {
        iplug::lv2::Description description;
        description.uri = "urn:test:lv2-wrapper";
        description.name = "WrapperTest";
        description.binary = "WrapperTest.so";
        // The latency is captured by value because the factory is called after describe() has
        // returned.
        description.create = [latency](const iplug::InstanceInfo&)
        {
            iplug::Config config = frameworktest::testConfig("2-2");
            config.plugDoesMidiIn = true;
            config.plugDoesMidiOut = true;
            auto plugin = std::make_unique<TestPlugin>(config);
            plugin->SetLatency(latency);
            return std::unique_ptr<iplug::IPlugVST3>(std::move(plugin));
        };
        return description;
    }

    // Always with a worker: without one the pump would run on a thread of its own, beside
    // the test's reading of the plug-in's records.
    void instantiate(int latency = 0)
    {
        descriptor = descriptors.plugin(0, [latency] { return describe(latency); });
        ASSERT_NE(descriptor, nullptr);
        LV2_Feature mapFeature{LV2_URID__map, &map.feature};
        LV2_Feature workerFeature{LV2_WORKER__schedule, &worker.feature};
        // LV2 ends the feature list with a null pointer. The feature structs it points to belong
        // to the fixture and so outlive the instance.
        const LV2_Feature* features[] = {&mapFeature, &workerFeature, nullptr};
        handle = descriptor->instantiate(descriptor, 48000.0, "/nonexistent/bundle.lv2/", features);
        ASSERT_NE(handle, nullptr);
        layout = iplug::lv2::MakePortLayout(plugin());
        // Sized once, before any port is connected: the plug-in keeps the addresses of the
        // elements, and a later resize could move them.
        controls.assign(static_cast<size_t>(layout.params), 0.0f);
        for (int i = 0; i < layout.params; ++i)
        {
            // Starting at the defaults means that a test which writes one control leaves the other
            // parameters where they were.
            controls[static_cast<size_t>(i)] =
                static_cast<float>(plugin().GetParam(i)->GetDefault());
            descriptor->connect_port(handle, layout.portOf(i), &controls[static_cast<size_t>(i)]);
        }
        for (int c = 0; c < 2; ++c)
        {
            descriptor->connect_port(handle, layout.firstAudioIn() + c, in[c].data());
            descriptor->connect_port(handle, layout.firstAudioOut() + c, out[c].data());
        }
        descriptor->connect_port(handle, PortLayout::kEventsIn, eventsIn.bytes);
        descriptor->connect_port(handle, PortLayout::kEventsOut, eventsOut.bytes);
        descriptor->connect_port(handle, PortLayout::kLatency, &latencyPort);
        descriptor->activate(handle);
    }

    // Runs one block of at most 256 frames, the length of the audio buffers. Input events are
    // cleared after the block, so what a test appends is seen by exactly one run; output events
    // stay readable until the next call.
    void run(uint32_t frames)
    {
        eventsOut.giveRoomForOutput(map(LV2_ATOM__Chunk));
        descriptor->run(handle, frames);
        eventsIn.clearForInput(map(LV2_ATOM__Sequence));
    }

    TestPlugin& plugin()
    {
        // The handle is a void pointer to the PluginInstance, so it must be cast to exactly that
        // type first. The second cast holds because the factory in describe() makes a TestPlugin.
        return static_cast<TestPlugin&>(static_cast<iplug::lv2::PluginInstance*>(handle)->plugin());
    }

    void TearDown() override
    {
        // Also runs after a failed assertion. A null handle means that no instance was made or
        // that the test has already cleaned it up.
        if (handle)
        {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }

    iplug::lv2::ModuleDescriptors descriptors;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    UridMap map;
    Worker worker;
    PortLayout layout;
    std::vector<float> controls;
    // The channels differ in level and sign, so a swap would show.
    std::vector<float> in[2]{std::vector<float>(256, 0.5f), std::vector<float>(256, -0.25f)};
    // 9.0 is a value these tests never expect from processing, so an output nobody wrote to can be
    // told apart.
    std::vector<float> out[2]{std::vector<float>(256, 9.0f), std::vector<float>(256, 9.0f)};
    SequenceBuffer eventsIn;
    SequenceBuffer eventsOut;
    // No latency is negative, so a port that was never written shows.
    float latencyPort = -1.0f;
};

} // namespace

TEST_F(LV2Wrapper, AudioFlowsThroughAndPortsOutsideTheLayoutOrLeftUnconnectedAreHarmless)
{
    instantiate();
    float stray = 0.0f;
    // Port numbers start at 0, so count() is the first one past the end.
    descriptor->connect_port(handle, layout.count(), &stray);
    descriptor->connect_port(handle, layout.count() + 100, &stray);
    // Doubles the input: 0.5 becomes 1.0 on the left and -0.25 becomes -0.5 on the right.
    plugin().outputGain = 2.0;
    run(256);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[1][255], -0.5f);

    // An input the host left unconnected reads as silence; an output goes nowhere.
    descriptor->connect_port(handle, layout.firstAudioIn(), nullptr);
    descriptor->connect_port(handle, layout.firstAudioOut() + 1, nullptr);
    // The first block left -0.5 here. Refilled, the buffer shows whether the plug-in still writes
    // through the old connection.
    out[1].assign(256, 9.0f);
    run(256);
    EXPECT_FLOAT_EQ(out[0][10], 0.0f);
    EXPECT_FLOAT_EQ(out[1][10], 9.0f);
    EXPECT_EQ(stray, 0.0f);
}

TEST_F(LV2Wrapper, ControlPortsCarryPlainValuesToTheParametersWhenTheyChange)
{
    instantiate();
    run(64);
    // Drops what the first block recorded, so that the count below covers only the two ports
    // changed here.
    plugin().events.clear();
    controls[kFreq] = 440.0f;
    controls[kMode] = 3.0f;
    run(64);
    EXPECT_DOUBLE_EQ(plugin().GetParam(kFreq)->Value(), 440.0);
    EXPECT_EQ(plugin().GetParam(kMode)->Int(), 3);
    EXPECT_EQ(plugin().eventsOf("change").size(), 2u);
    // An unchanged port is not applied again.
    plugin().events.clear();
    run(64);
    EXPECT_TRUE(plugin().eventsOf("change").empty());
    // A value the host cannot mean is ignored.
    controls[kGain] = std::nanf("");
    run(64);
    EXPECT_DOUBLE_EQ(plugin().GetParam(kGain)->Value(), 0.5);
}

TEST_F(LV2Wrapper, MidiReachesThePlugInWithItsFramesAndWhatItSendsComesBackAsAtomEvents)
{
    instantiate();
    // run() clears the input only after a block, so before the first one the header must be
    // written here.
    eventsIn.clearForInput(map(LV2_ATOM__Sequence));
    const LV2_URID midi = map(LV2_MIDI__MidiEvent);
    eventsIn.appendMidi(midi, 5, {0x90, 60, 100});
    eventsIn.appendMidi(midi, 70, {0xB1, 7, 64});
    eventsIn.appendMidi(midi, 900, {0x80, 60, 0}); // past the block: kept to its last frame
    run(128);
    // The recorded event holds the first data byte and then the status byte; velocity and
    // controller value are checked in the returned messages below.
    ASSERT_THAT(plugin().eventsOf("midi"), ElementsAre(frameworktest::Event{"midi", 60, 0x90},
                                                       frameworktest::Event{"midi", 7, 0xB1},
                                                       frameworktest::Event{"midi", 60, 0x80}));
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> sent;
    LV2_ATOM_SEQUENCE_FOREACH(eventsOut.sequence(), event)
    {
        ASSERT_EQ(event->body.type, midi);
        const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
        sent.push_back({event->time.frames, {bytes, bytes + event->body.size}});
    }
    using Sent = std::pair<int64_t, std::vector<uint8_t>>;
    // The event stamped 900 comes back at 127, the last frame of a 128-frame block.
    EXPECT_THAT(sent, ElementsAre(Sent{5, {0x90, 60, 100}}, Sent{70, {0xB1, 7, 64}},
                                  Sent{127, {0x80, 60, 0}}));
}

TEST_F(LV2Wrapper, TheLatencyPortReportsThePlugInsLatency)
{
    instantiate(32);
    run(16);
    EXPECT_EQ(latencyPort, 32.0f);
}

TEST_F(LV2Wrapper, StateComesBackAndTheHostsPortValuesStillWin)
{
    instantiate();
    controls[kFreq] = 880.0f;
    run(64);
    StateStore store;
    ASSERT_EQ(descriptor->extension_data(LV2_STATE__interface) != nullptr, true);
    const auto* state =
        static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    ASSERT_EQ(state->save(handle, StateStore::store, &store, 0, nullptr), LV2_STATE_SUCCESS);
    // The whole state is one property, which the use of begin() below relies on.
    ASSERT_EQ(store.properties.size(), 1u);

    // Moves the parameter away from the saved 880, so that the restore has a visible effect.
    controls[kFreq] = 100.0f;
    run(64);
    ASSERT_EQ(state->restore(handle, StateStore::retrieve, &store, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_DOUBLE_EQ(plugin().GetParam(kFreq)->Value(), 880.0);
    run(64); // the port says 100 and the host restores ports itself
    EXPECT_DOUBLE_EQ(plugin().GetParam(kFreq)->Value(), 100.0);

    // A damaged property is refused and changes nothing.
    auto& property = store.properties.begin()->second;
    // The type is still right, so the refusal must come from the contents. The value is read
    // without another run, so the port cannot hide a change.
    property.bytes.resize(3);
    EXPECT_NE(state->restore(handle, StateStore::retrieve, &store, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_DOUBLE_EQ(plugin().GetParam(kFreq)->Value(), 100.0);
    // The bytes are still cut short, yet the type error is the one expected.
    property.type = map(LV2_ATOM__String);
    EXPECT_EQ(state->restore(handle, StateStore::retrieve, &store, 0, nullptr),
              LV2_STATE_ERR_BAD_TYPE);
    StateStore empty;
    EXPECT_EQ(state->restore(handle, StateStore::retrieve, &empty, 0, nullptr),
              LV2_STATE_ERR_NO_PROPERTY);
}

TEST_F(LV2Wrapper, WithAHostWorkerTheIdlePumpIsScheduledFromProcessingAndRunsInTheWorker)
{
    instantiate();
    const auto* work =
        static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
    ASSERT_NE(work, nullptr);
    for (int i = 0; i < 4; ++i)
        run(256); // about 21 ms at 48 kHz: one tick is due
    EXPECT_EQ(worker.scheduled, 1);
    run(256);
    EXPECT_EQ(worker.scheduled, 1) << "a tick is not scheduled again before it has run";
    // Leaves only what the work call itself causes to be counted.
    plugin().events.clear();
    // The respond function is null, so this call relies on the plug-in sending no reply from its
    // work.
    EXPECT_EQ(work->work(handle, nullptr, nullptr, 1, "\1"), LV2_WORKER_SUCCESS);
    EXPECT_EQ(plugin().eventsOf("idle").size(), 1u);
    // Once the pending tick has run, another 1024 frames bring the next request.
    for (int i = 0; i < 4; ++i)
        run(256);
    EXPECT_EQ(worker.scheduled, 2);
}

TEST_F(LV2Wrapper, AHostWithoutFeaturesStillGetsAudioAndControls)
{
    descriptor = descriptors.plugin(0, [] { return describe(0); });
    // Null past the last index is how a host learns that the library has no more plug-ins.
    EXPECT_EQ(descriptors.plugin(1, [] { return describe(0); }), nullptr);
    // Not even an empty list is passed. Without a worker the pump has its own thread, so this test
    // reads samples and parameter values but not the plug-in's event records.
    handle = descriptor->instantiate(descriptor, 44100.0, "/tmp/", nullptr);
    ASSERT_NE(handle, nullptr);
    // Made at the host's rate, so that a plug-in set up from it need not start again.
    EXPECT_EQ(plugin().GetSampleRate(), 44100.0);
    layout = iplug::lv2::MakePortLayout(plugin());
    float freq = 300.0f;
    // Only one control and the first audio channel each way are connected; all other ports stay
    // unconnected during the run.
    descriptor->connect_port(handle, layout.portOf(kFreq), &freq);
    descriptor->connect_port(handle, layout.firstAudioIn(), in[0].data());
    descriptor->connect_port(handle, layout.firstAudioOut(), out[0].data());
    descriptor->activate(handle);
    plugin().outputGain = 1.0;
    descriptor->run(handle, 128);
    EXPECT_FLOAT_EQ(out[0][3], 0.5f);
    EXPECT_DOUBLE_EQ(plugin().GetParam(kFreq)->Value(), 300.0);
    // The result is not kept, so the handle still names the live instance for TearDown().
    EXPECT_EQ(descriptor->instantiate(descriptor, 0.0, "/tmp/", nullptr), nullptr)
        << "a host must give a sample rate";
}

TEST_F(LV2Wrapper, TheHostsTimePositionReachesThePlugInAndRunsOnWithTheTransport)
{
    instantiate();
    LV2_Atom_Forge forge;
    // Uses the fixture's map, so the atom types written here carry the same numbers the plug-in
    // was given.
    lv2_atom_forge_init(&forge, &map.feature);
    alignas(8) uint8_t buffer[512];
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof(buffer));
    // Tracks the open object: each key and value written before the pop adds to the object's size.
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(&forge, &frame, 0, map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, map(LV2_TIME__bar));
    // Bars count from 0, so 3 is the fourth bar.
    lv2_atom_forge_long(&forge, 3);
    lv2_atom_forge_key(&forge, map(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge, 1.5f);
    lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 6.0f);
    lv2_atom_forge_key(&forge, map(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 8);
    lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, 90.0f);
    lv2_atom_forge_key(&forge, map(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, 480000);
    lv2_atom_forge_key(&forge, map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, 1.0f);
    lv2_atom_forge_pop(&forge, &frame);
    const auto* object = reinterpret_cast<const LV2_Atom*>(buffer);

    eventsIn.clearForInput(map(LV2_ATOM__Sequence));
    struct
    {
        LV2_Atom_Event event;
        uint8_t body[480];
    } event{};
    event.event.time.frames = 0;
    // The object's header becomes the event's body header, and the copy below therefore starts
    // behind it. Seven properties of 24 bytes and the 8-byte object body make 176 bytes, well
    // within the 480.
    event.event.body = *object;
    std::memcpy(event.body, buffer + sizeof(LV2_Atom), object->size);
    lv2_atom_sequence_append_event(eventsIn.sequence(), sizeof(eventsIn.bytes) - sizeof(LV2_Atom),
                                   &event.event);
    run(240);
    iplug::ITimeInfo time = plugin().GetTimeInfo();
    EXPECT_TRUE(time.transportIsRunning);
    EXPECT_DOUBLE_EQ(time.tempo, 90.0);
    EXPECT_EQ(time.numerator, 6);
    EXPECT_EQ(time.denominator, 8);
    // Bar 3 of 6/8 starts 9 quarter notes in; a beat and a half of eighths is 0.75 more.
    EXPECT_DOUBLE_EQ(time.lastBar, 9.0);
    EXPECT_DOUBLE_EQ(time.ppqPos, 9.75);
    EXPECT_DOUBLE_EQ(time.samplePos, 480000.0);

    // The position is that of the block's start, so this block's own 128 frames do not count yet.
    run(128); // no position: it runs on by the previous block's 240 frames
    time = plugin().GetTimeInfo();
    EXPECT_DOUBLE_EQ(time.samplePos, 480240.0);
    // 240 frames at 48 kHz are 5 ms, which at 90 beats a minute is 0.0075 quarter notes.
    EXPECT_NEAR(time.ppqPos, 9.75 + 240.0 / 48000.0 * 90.0 / 60.0, 1e-12);
}

TEST_F(LV2Wrapper, AnInstalledDescriptionThatNoLongerMatchesIsRecordedAndItsPortsStayHarmless)
{
    std::vector<std::string> records;
    // The sink refers to the local vector, so it must be removed before the test returns.
    iplug::SetLogSink([&](const std::string& message) { records.push_back(message); });
    // The process number keeps test processes running side by side out of each other's folder.
    const auto bundle = std::filesystem::temp_directory_path() /
                        ("lv2-wrapper-" + std::to_string(::getpid()) + ".lv2");
    std::filesystem::create_directories(bundle);
    descriptor = descriptors.plugin(0, [] { return describe(0); });
    LV2_Feature mapFeature{LV2_URID__map, &map.feature};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    struct Case
    {
        const char* turtle; // the bundle's WrapperTest.ttl; null: the plug-in's own
        bool recorded;
    };
    for (const Case c : {Case{nullptr, false}, Case{"# written for two more ports\n", true}})
    {
        records.clear();
        {
            // The description the plug-in now writes, or another one.
            LV2_Handle probe = descriptor->instantiate(descriptor, 48000.0, nullptr, features);
            ASSERT_NE(probe, nullptr);
            auto& instance = *static_cast<iplug::lv2::PluginInstance*>(probe);
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before the next instance is made.
            std::ofstream(bundle / "WrapperTest.ttl", std::ios::trunc)
                << (c.turtle
                        ? std::string(c.turtle)
                        : iplug::lv2::WritePluginTurtle(instance.description(), instance.plugin()));
            descriptor->cleanup(probe);
        }
        // LV2 passes the bundle path with a trailing separator.
        handle =
            descriptor->instantiate(descriptor, 48000.0, (bundle.string() + "/").c_str(), features);
        ASSERT_NE(handle, nullptr);
        const bool recorded =
            std::any_of(records.begin(), records.end(),
                        [](const std::string& r)
                        { return r.find("no longer describes WrapperTest") != std::string::npos; });
        EXPECT_EQ(recorded, c.recorded) << (c.turtle ? "another description" : "its own");
        // Ports the file named beyond the instance's own are ignored.
        std::vector<std::vector<float>> buffers(64, std::vector<float>(64, 0.0f));
        for (uint32_t port = 0; port < 64; ++port)
            descriptor->connect_port(handle, port, port < 3 ? nullptr : buffers[port].data());
        descriptor->activate(handle);
        descriptor->run(handle, 64);
        descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        // Keeps TearDown() from cleaning up the same instance again.
        handle = nullptr;
    }
    iplug::SetLogSink(nullptr);
    std::filesystem::remove_all(bundle);
}
