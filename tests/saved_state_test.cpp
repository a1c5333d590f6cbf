// Saved projects, through the VST 3 interfaces as a host saves and restores them: values are
// named by their channels and restored by name across product updates, today's chunks still
// restore, chunks that cannot be read change nothing, string channels come back, an instance
// whose CSD does not compile hands back the chunk it was given, and host parameter IDs follow
// the channel.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InProcessFactory.h"
#include "ProcessorFixtures.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneModule.h"
#include "ZorvaneSavedState.h"

namespace
{

using namespace zorvane_test;
namespace v = iplug::vst3;

// Builds the widget's JSON by plain concatenation, so a channel name must hold no quote or
// backslash. std::to_string writes six decimals: 0.5 becomes 0.500000. The widget's current value
// starts equal to its default, which the update test relies on for channels that the chunk does
// not name.
std::string slider(const std::string& channel, double max, double defaultValue)
{
    return R"({"type": "rotarySlider", "channel": ")" + channel +
           R"(", "range": {"min": 0, "max": )" + std::to_string(max) + R"(, "defaultValue": )" +
           std::to_string(defaultValue) + R"(, "increment": 0.01, "skew": 1}, "value": )" +
           std::to_string(defaultValue) + "}";
}

// The order of the widgets sets the order of the host parameters, and so which value comes first
// in a chunk. The instrument is empty: these tests look at channels and state, not at sound.
std::string productCsd(const std::vector<std::string>& widgets)
{
    std::string joined;
    for (const auto& widget : widgets)
        joined += (joined.empty() ? "" : ", ") + widget;
    return makeOrchestraCsd(sectionWith(joined), "instr 1\nendin\n");
}

// Not automatable, so it takes no place among the parameters: with gain and level beside it, a
// chunk still starts with two values.
const std::string kCombobox =
    R"({"type": "combobox", "channel": "sample", "automatable": 0, "value": ""})";

// One instance of the product as its CSD is now, made and started as a host does.
class Session
{
public:
    // Each Session describes the factory afresh, so one made after the CSD is rewritten gets the
    // new widgets. A constructor cannot use ASSERT, so the result of start is kept for the test to
    // check.
    Session() : factory(zorvane::describeFactory())
    {
        instance = std::make_unique<vst3host::Instance>(factory.get(), factory.classId());
        started = instance->start(nullptr, 48000, 256, v::kSample64);
    }
    ZorvaneProcessor& plugin() { return pluginOf<ZorvaneProcessor>(*instance); }
    v::IEditController& controller() { return *instance->controller; }

    // The ID and index of the parameter titled title; -1 index when there is none.
    std::pair<v::ParamID, int> parameter(const std::string& title)
    {
        // Sliders are given no name of their own, so their title is the channel name. A missing
        // title gives ID 0, which looks like a usable ID: callers that may miss must look at the
        // index.
        for (int i = 0; i < controller().getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            if (controller().getParameterInfo(i, info) == v::kResultOk &&
                vst3host::utf8(info.title) == title)
                return {info.id, i};
        }
        return {0, -1};
    }
    // Reads the plain value from the processor's own parameter, not from the controller. NAN for
    // an unknown title compares equal to nothing, so the expectation fails instead of passing by
    // chance.
    double value(const std::string& title)
    {
        const int index = parameter(title).second;
        return index < 0 ? NAN : plugin().GetParam(index)->Value();
    }
    // Goes through the normalized value as a host does: 3.7 on the range 0 to 10 is sent as 0.37.
    // The way there and back may round, hence the 1e-9 tolerance for level, while gain, whose
    // range is 0 to 1, is compared as a double. The title must exist, since ID 0 is also accepted
    // as index 0.
    void set(const std::string& title, double plain)
    {
        const v::ParamID id = parameter(title).first;
        controller().setParamNormalized(id, controller().plainParamToNormalized(id, plain));
    }
    // Asks Csound itself, which shows that a value went past the parameter into the running
    // orchestra. With a null error pointer, a failed lookup is not reported here.
    double csoundChannel(const char* name)
    {
        return csoundGetControlChannel(plugin().engine.csound, name, nullptr);
    }

    // Must stay declared before instance: members are destroyed in reverse order, so the factory
    // outlives the instance made from it.
    InProcessFactory factory;
    std::unique_ptr<vst3host::Instance> instance;
    bool started = false;
};

// A chunk in the older form: bare values in the machine's byte order, eight bytes each, with no
// tail. Two values make 16 bytes.
std::vector<uint8_t> doubles(const std::vector<double>& values)
{
    std::vector<uint8_t> bytes(values.size() * 8);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class SavedStateTest : public testing::Test
{
protected:
    // The CSD is written before any Session exists. The descriptor then marks the combobox's
    // channel as a string channel, which the CSD's own widget text does not say.
    SavedStateTest()
        : product(productCsd({slider("gain", 1, 0.5), slider("level", 10, 1), kCombobox}))
    {
        writeDescriptor(product.product, "combobox",
                        R"({"type": "combobox", "channel": "", "channelType": "string",
                            "automatable": 0, "value": ""})");
    }
    // Rewrites the CSD of the same installed product. The tests let earlier sessions go out of
    // scope first and make a new Session afterwards to see the change.
    void updateProduct(const std::vector<std::string>& widgets)
    {
        product.product.writeCsd(productCsd(widgets));
    }

    TestProduct product;
};

TEST_F(SavedStateTest, TheChunkStartsWithTodaysValuesAndRoundTrips)
{
    // Kept outside the block so that the bytes outlive the first instance, as a project file
    // would.
    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.25);
        session.set("level", 3.7);
        saved = session.instance->saveState();
    }
    // What reads today's format reads the leading values and ignores the rest.
    ASSERT_GT(saved.size(), 16u);
    // gain and level, in the order of the widgets in the CSD. They fill the first 16 bytes; the
    // tail with names follows.
    double leading[2];
    std::memcpy(leading, saved.data(), sizeof leading);
    EXPECT_DOUBLE_EQ(leading[0], 0.25);
    EXPECT_NEAR(leading[1], 3.7, 1e-9);

    // A new instance starts at 0.5 and 1, neither of which was saved, so a load that did nothing
    // would fail here.
    Session restored;
    EXPECT_EQ(restored.instance->loadState(saved), v::kResultOk);
    EXPECT_DOUBLE_EQ(restored.value("gain"), 0.25);
    EXPECT_NEAR(restored.value("level"), 3.7, 1e-9);
    EXPECT_NEAR(restored.csoundChannel("level"), 3.7, 1e-9);
}

TEST_F(SavedStateTest, AProductUpdateRestoresByChannelAndKeepsTheHostIds)
{
    std::vector<uint8_t> saved;
    v::ParamID levelId = 0;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.25);
        session.set("level", 3.7);
        levelId = session.parameter("level").first;
        saved = session.instance->saveState();
    }

    // The update inserts "tone" before "level" and renames "gain" to "volume".
    updateProduct(
        {slider("volume", 1, 0.5), slider("tone", 1, 0.3), slider("level", 10, 1), kCombobox});
    Session updated;
    ASSERT_TRUE(updated.started);
    // The index moves from 1 to 2 while the ID stays: the ID comes from the channel name, so
    // existing automation still finds level.
    EXPECT_EQ(updated.parameter("level").second, 2);
    EXPECT_EQ(updated.parameter("level").first, levelId);
    EXPECT_EQ(updated.instance->loadState(saved), v::kResultOk);
    // Restoring by position would have sent 3.7 to tone, now at index 1, and left level at its
    // default of 1.
    EXPECT_NEAR(updated.value("level"), 3.7, 1e-9);
    EXPECT_NEAR(updated.csoundChannel("level"), 3.7, 1e-9);
    EXPECT_NEAR(updated.value("tone"), 0.3, 1e-6);  // new: its default
    EXPECT_DOUBLE_EQ(updated.value("volume"), 0.5); // renamed: its default
    EXPECT_NE(product.logText().find("Saved value of channel \"gain\" skipped"), std::string::npos);
}

TEST_F(SavedStateTest, TodaysChunksRestoreAsBefore)
{
    Session session;
    ASSERT_TRUE(session.started);
    // No names here, so position decides: 0.75 goes to gain and 4.5 to level.
    EXPECT_EQ(session.instance->loadState(doubles({0.75, 4.5})), v::kResultOk);
    EXPECT_DOUBLE_EQ(session.value("gain"), 0.75);
    EXPECT_DOUBLE_EQ(session.value("level"), 4.5);
    EXPECT_DOUBLE_EQ(session.csoundChannel("gain"), 0.75);
}

TEST_F(SavedStateTest, AChunkThatCannotBeReadIsRefusedAndChangesNothing)
{
    Session good;
    ASSERT_TRUE(good.started);
    const std::vector<uint8_t> valid = good.instance->saveState();
    std::vector<uint8_t> badMagic = valid;
    // Two leading values of eight bytes each put the start of the tail at byte 16.
    badMagic[16] ^= 0xFF; // the tail's opening magic
    std::vector<uint8_t> badTailValue = valid;
    const double notANumber = NAN;
    // The first tail entry's value: magic, version, count, name length, "gain".
    std::memcpy(badTailValue.data() + 16 + 16 + 4, &notANumber, 8);
    // The leading values and the start of the tail are intact here. Falling back to those two good
    // values would be wrong: the chunk has to be refused whole.
    std::vector<uint8_t> cutTail(valid.begin(), valid.end() - 9);
    // Seventeen characters. The first sixteen have exactly the size of two values, so length
    // cannot give them away. Read as little-endian doubles they are even finite, but far beyond
    // the maximum of 1 and 10.
    const std::string text = "not a saved state";

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // This product's bare chunk is 16 bytes, so 8 and 24 are both wrong. Several cases begin with
    // 0.75 while the session holds 0.25: a reader that applied values as it went, before finding
    // the fault, would show up in gain.
    const Case cases[] = {
        {"empty", {}},
        {"short", doubles({0.75})},
        {"wrong length", doubles({0.75, 1.0, 2.0})},
        {"sixteen bytes of text", std::vector<uint8_t>(text.begin(), text.begin() + 16)},
        {"text of another length", std::vector<uint8_t>(text.begin(), text.end())},
        {"bad magic", badMagic},
        {"cut tail", cutTail},
        {"value not finite", doubles({0.75, INFINITY})},
        {"tail value not finite", badTailValue},
    };
    for (const auto& c : cases)
    {
        // A new instance for each case, so that one case cannot hide or cause a failure in the
        // next.
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.25);
        session.set("level", 3.7);
        // Taken as found instead of assumed to be 3.7: what counts is that the refused load does
        // not move it, so the later comparison is exact.
        const double channelBefore = session.csoundChannel("level");
        EXPECT_EQ(session.instance->loadState(c.bytes), v::kResultFalse) << c.what;
        EXPECT_DOUBLE_EQ(session.value("gain"), 0.25) << c.what;
        EXPECT_NEAR(session.value("level"), 3.7, 1e-9) << c.what;
        EXPECT_EQ(session.csoundChannel("level"), channelBefore) << c.what;
    }
    EXPECT_NE(product.logText().find("Saved state refused, nothing changed"), std::string::npos);
}

TEST_F(SavedStateTest, StringChannelsThePageSetComeBackIntoCsoundAndTheWidgets)
{
    // The space and the quotes are deliberate: the path passes through the chunk and the widget's
    // JSON, and missing escaping would damage it. No such file is created; only the text is
    // compared.
    const std::string path = product.product.productDir() + "/samples/loop \"1\".wav";
    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.plugin().engine.setStringChannel("sample", path); // as the page does
        saved = session.instance->saveState();
    }
    Session restored;
    ASSERT_TRUE(restored.started);
    EXPECT_EQ(restored.instance->loadState(saved), v::kResultOk);
    // csoundGetStringChannel is not told the size of the buffer, so the path must stay under 512
    // characters including its terminator.
    char text[512] = {};
    csoundGetStringChannel(restored.plugin().engine.csound, "sample", text);
    EXPECT_EQ(text, path);
    // The lookup returns a flag beside the widget; the assertion has to come before the widget is
    // dereferenced.
    auto [widget, found] = restored.plugin().engine.getWidget("sample");
    ASSERT_TRUE(found);
    EXPECT_EQ((*widget)["value"], path);
    const auto reader = restored.plugin().engine.widgetSnapshot.read(); // what the getters read
    // A position in the widget list, which also indexes the snapshot read above. The live widget
    // and the snapshot are separate views, so a restore has to update both.
    const auto position = restored.plugin().engine.widgetsWithChannel("sample")[0];
    EXPECT_EQ(reader.at(position)["value"], path);
    EXPECT_EQ(restored.plugin().engine.stringChannels.at("sample"), path);
    EXPECT_EQ(restored.plugin().engine.stringChannels.count("CSD_PATH"), 0u);
}

TEST_F(SavedStateTest, AnInstanceWhoseCsdDoesNotCompileHandsBackItsChunk)
{
    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("level", 3.7);
        saved = session.instance->saveState();
    }
    product.product.writeCsd(
        makeOrchestraCsd(sectionWith(slider("gain", 1, 0.5) + ", " + slider("level", 10, 1)),
                         "instr 1\nthis does not compile\nendin\n"));
    {
        // No check of started here, since this CSD is meant to fail. The load must still report
        // success, and saving must return the same bytes, or saving the project now would lose the
        // user's settings.
        Session broken;
        EXPECT_EQ(broken.instance->loadState(saved), v::kResultOk);
        EXPECT_EQ(broken.instance->saveState(), saved);
        // The host's automation keeps its parameters meanwhile.
        v::ParameterInfo info{};
        // Index 1 is level: the widget section is still readable although the orchestra is not, so
        // parameters and their IDs exist.
        ASSERT_EQ(broken.controller().getParameterInfo(1, info), v::kResultOk);
        EXPECT_EQ(info.id, iplug::ParamIdTable::DeriveId("level"));
    }
    // With the CSD mended, the chunk that passed through the broken time still restores.
    updateProduct({slider("gain", 1, 0.5), slider("level", 10, 1), kCombobox});
    Session mended;
    EXPECT_EQ(mended.instance->loadState(saved), v::kResultOk);
    EXPECT_NEAR(mended.value("level"), 3.7, 1e-9);
}

TEST_F(SavedStateTest, HostIdsComeFromChannelsAndIndexesStillWork)
{
    Session session;
    ASSERT_TRUE(session.started);
    const auto [gainId, gainIndex] = session.parameter("gain");
    ASSERT_EQ(gainIndex, 0);
    EXPECT_EQ(gainId, iplug::ParamIdTable::DeriveId("gain"));
    // Derived IDs stay below 2^30, well clear of the upper half of the 32-bit range.
    EXPECT_LT(gainId, 0x40000000u);

    EXPECT_EQ(session.controller().setParamNormalized(gainId, 0.5), v::kResultOk);
    EXPECT_DOUBLE_EQ(session.controller().getParamNormalized(0), 0.5);
    // Written by index and read back by ID. The value differs from the one before, so both must
    // lead to the same parameter.
    EXPECT_EQ(session.controller().setParamNormalized(0, 0.25), v::kResultOk);
    EXPECT_DOUBLE_EQ(session.controller().getParamNormalized(gainId), 0.25);

    // Host automation by ID reaches the parameter.
    vst3host::ParameterChanges changes;
    // At sample offset 0, normalized. As gain runs from 0 to 1, the plain value is 0.75 too.
    changes.add(gainId, 0, 0.75);
    // Two channels of 256 doubles, matching the block size and 64-bit samples that the session was
    // started with.
    std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
    ASSERT_EQ(session.instance->process(in, out, 256, &changes), v::kResultOk);
    EXPECT_DOUBLE_EQ(session.value("gain"), 0.75);
}

// Every single bit flipped anywhere in a chunk is told from the chunk, and a chunk of another
// product (its plug-in ID in the tail) is refused; the first tail format, which said neither,
// and a chunk of values alone still read as they did.
TEST(SavedStateFormat, DamageAndOtherProductsAreToldFromTheChunk)
{
    zorvane::SavedState state;
    state.product = "Gain";
    state.values = {0.25, 3.5};
    state.parameters = {{"gain", 0.25}, {"level", 3.5}};
    state.strings = {{"sample", "loop.wav"}};
    iplug::IByteChunk chunk;
    state.write(chunk);
    std::string problem;
    // The 2 is the number of leading values to expect, matching state.values above.
    const auto read = zorvane::SavedState::read(chunk, 0, 2, problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->product, "Gain");
    EXPECT_EQ(read->strings, state.strings);

    int accepted = 0;
    for (int byte = 0; byte < chunk.Size(); ++byte)
        for (int bit = 0; bit < 8; ++bit)
        {
            // A fresh copy each time, so exactly one bit differs. Many flips, such as the lowest
            // bit of 0.25, leave a finite and plausible number, which only a checksum can tell
            // from the original.
            iplug::IByteChunk flipped = chunk;
            flipped.GetData()[byte] ^= static_cast<uint8_t>(1u << bit);
            if (zorvane::SavedState::read(flipped, 0, 2, problem))
                ++accepted;
        }
    EXPECT_EQ(accepted, 0);

    // Version 1: no product, no checksum.
    std::vector<uint8_t> first = doubles({0.25, 3.5});
    // Low byte first, whatever the machine: 1 becomes 01 00 00 00.
    auto putU32 = [&](uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            first.push_back(static_cast<uint8_t>(value >> shift));
    };
    const size_t tail = first.size();
    for (const char c : std::string("ZRVS"))
        first.push_back(static_cast<uint8_t>(c));
    // Three numbers in turn: version 1, one parameter, and a name of four bytes.
    putU32(1);
    putU32(1);
    putU32(4);
    for (const char c : std::string("gain"))
        first.push_back(static_cast<uint8_t>(c));
    // Differs from the leading 0.25, so the check at the end shows that the named entry was read
    // from the tail.
    const double value = 0.75;
    first.insert(first.end(), reinterpret_cast<const uint8_t*>(&value),
                 reinterpret_cast<const uint8_t*>(&value) + 8);
    // No string channels.
    putU32(0);
    // The tail's full length, counting this field and the closing magic, hence the 8. So far it
    // has 32 bytes: five fields of four including the magic, four for the name and eight for the
    // value. The number written is 40.
    putU32(static_cast<uint32_t>(first.size() - tail + 8));
    for (const char c : std::string("ZRVS"))
        first.push_back(static_cast<uint8_t>(c));
    iplug::IByteChunk old;
    old.PutBytes(first.data(), static_cast<int>(first.size()));
    const auto oldState = zorvane::SavedState::read(old, 0, 2, problem);
    ASSERT_TRUE(oldState) << problem;
    // An empty product means that the chunk did not say; it must not count as another product's.
    EXPECT_TRUE(oldState->product.empty());
    ASSERT_EQ(oldState->parameters.size(), 1u);
    EXPECT_EQ(oldState->parameters[0].second, 0.75);
}

TEST_F(SavedStateTest, AChunkOfAnotherProductOrADamagedOneChangesNothing)
{
    std::vector<uint8_t> ours;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.75);
        session.plugin().engine.setStringChannel("sample", "ours.wav");
        ours = session.instance->saveState();
    }
    // The same channels under another plug-in ID.
    zorvane::SavedState foreign;
    // write gives this chunk a valid form and checksum, and its channels exist here too, so the
    // plug-in ID is what must get it refused.
    foreign.product = "Else";
    foreign.values = {0.1, 0.2};
    foreign.parameters = {{"gain", 0.1}};
    foreign.strings = {{"sample", "theirs.wav"}};
    iplug::IByteChunk foreignChunk;
    foreign.write(foreignChunk);
    std::vector<uint8_t> damaged = ours;
    // On a little-endian machine this adds about 3e-8 to 0.75. The value stays finite and in
    // range, so no check of the number itself would notice.
    damaged[3] ^= 0x10; // a bit of the first value

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"another product's", std::vector<uint8_t>(foreignChunk.GetData(),
                                                   foreignChunk.GetData() + foreignChunk.Size())},
        {"damaged", damaged},
    };
    for (const auto& c : cases)
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.25);
        session.set("level", 3.7);
        // Differs from both ours.wav and theirs.wav, so a string applied from either chunk would
        // be seen.
        session.plugin().engine.setStringChannel("sample", "mine.wav");
        EXPECT_EQ(session.instance->loadState(c.bytes), v::kResultFalse) << c.what;
        EXPECT_DOUBLE_EQ(session.value("gain"), 0.25) << c.what;
        EXPECT_NEAR(session.value("level"), 3.7, 1e-9) << c.what;
        EXPECT_EQ(session.plugin().engine.stringChannels.at("sample"), "mine.wav") << c.what;
    }
    EXPECT_NE(product.logText().find("it was saved by another product (plug-in ID \"Else\")"),
              std::string::npos);
    EXPECT_NE(product.logText().find("its checksum does not match"), std::string::npos);
    // The same bytes without the flipped bit do load, which shows that the refusal came from the
    // damage.
    Session session;
    EXPECT_EQ(session.instance->loadState(ours), v::kResultOk);
    EXPECT_DOUBLE_EQ(session.value("gain"), 0.75);
}

// While the CSD does not compile, the host's parameters still take the saved values (a host
// reads them back and compares), and the chunk is handed back whole.
TEST_F(SavedStateTest, AnInstanceWhoseCsdDoesNotCompileTakesTheSavedValues)
{
    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.25);
        session.set("level", 3.7);
        saved = session.instance->saveState();
    }
    product.product.writeCsd(
        makeOrchestraCsd(sectionWith(slider("gain", 1, 0.5) + ", " + slider("level", 10, 1)),
                         "instr 1\nthis does not compile\nendin\n"));
    Session broken;
    // Both sliders are there although the orchestra fails; the reads by title below depend on
    // that.
    ASSERT_EQ(broken.plugin().NParams(), 2);
    EXPECT_EQ(broken.instance->loadState(saved), v::kResultOk);
    EXPECT_DOUBLE_EQ(broken.value("gain"), 0.25);
    EXPECT_NEAR(broken.value("level"), 3.7, 1e-9);
    // The controller and the processor must agree, or a host comparing what it reads back would
    // see a difference.
    EXPECT_DOUBLE_EQ(broken.controller().getParamNormalized(broken.parameter("level").first),
                     broken.controller().plainParamToNormalized(broken.parameter("level").first,
                                                                broken.value("level")));
    EXPECT_EQ(broken.instance->saveState(), saved);

    // What the host sets afterwards is saved too, beside what the chunk held.
    broken.set("gain", 0.6);
    const auto changed = broken.instance->saveState();
    // The CSD is still broken here, so this covers a load from one failing instance into another.
    Session again;
    EXPECT_EQ(again.instance->loadState(changed), v::kResultOk);
    EXPECT_NEAR(again.value("gain"), 0.6, 1e-9);
    EXPECT_NEAR(again.value("level"), 3.7, 1e-9);
}

// The page may store any text: a text past a string channel's limit is refused where it is
// stored, so that a saved project always comes back (a host refuses a state over 64 MB).
TEST_F(SavedStateTest, HugeStringChannelsAreRefusedAndTheStateRoundTrips)
{
    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_TRUE(session.started);
        session.set("gain", 0.75);
        auto& engine = session.plugin().engine;
        // 30 MB each: three of them would make 90 MB, past the host's limit of 64.
        const std::string huge(30u << 20, 'x');
        for (const char* channel : {"one", "two", "three"})
            EXPECT_FALSE(engine.setStringChannel(channel, huge)) << channel;
        // Many texts within a channel's limit still stop at the limit of them all.
        const std::string large(zorvane::Engine::kMaxStringChannelBytes - 16, 'y');
        // Counts the texts accepted. Forty tries are meant to be more than the total allows, so
        // the later ones are refused.
        int stored = 0;
        for (int i = 0; i < 40; ++i)
            stored += engine.setStringChannel("large" + std::to_string(i), large) ? 1 : 0;
        // The total counts names as well as texts: 7 is the length of a name such as large10. The
        // first ten names are one byte shorter, too little to matter beside texts of this size.
        EXPECT_EQ(stored,
                  static_cast<int>(zorvane::Engine::kMaxStringChannelsBytes / (large.size() + 7)));
        // A refusal must not close the door: a few bytes still fit under the total after the large
        // texts were turned away.
        EXPECT_TRUE(engine.setStringChannel("sample", "loop.wav"));
        saved = session.instance->saveState();
    }
    EXPECT_LT(saved.size(), 64u << 20);
    // The lower bound shows that the accepted texts really are in the chunk; without it, a save
    // that dropped them would pass.
    EXPECT_GT(saved.size(), 15u << 20);
    Session restored;
    EXPECT_EQ(restored.instance->loadState(saved), v::kResultOk);
    EXPECT_DOUBLE_EQ(restored.value("gain"), 0.75);
    EXPECT_EQ(restored.plugin().engine.stringChannels.at("sample"), "loop.wav");
    // A refused text must leave no entry at all, not even an empty or shortened one.
    EXPECT_EQ(restored.plugin().engine.stringChannels.count("one"), 0u);
    EXPECT_NE(product.logText().find("String channel \"one\" not set"), std::string::npos);
}

} // namespace
