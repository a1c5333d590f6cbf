// The widget list the instances of a product share: one parse of the CSD for all of them
// while any of them lives, the same records until an instance changes a widget, and a change
// that stays with the instance that made it, where its getters read it.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "ParameterSetup.h"
#include "ParsedProduct.h"
#include "ProcessorFixtures.h"
#include "ProcessorIdentity.h"
#include "ProductCategory.h"
#include "WidgetDescriptorFixtures.h"
#include "WidgetList.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneLog.h"
#include "ZorvaneOpcodeData.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using zorvane::WidgetList;

// Each record's "n" is its own index, so a test can tell from a value which position it came from,
// and the sum over the list is count * (count - 1) / 2.
std::vector<json> numbered(size_t count)
{
    std::vector<json> widgets;
    for (size_t i = 0; i < count; ++i)
        widgets.push_back({{"channel", "w" + std::to_string(i)}, {"n", i}});
    return widgets;
}

// A change at position, or an append when position is the list's length. The lists are one
// and two branch levels deep; a change under the root's first branch or a later one, and an
// append to a full tree, which puts the tree under a new root.
struct TreeChange
{
    const char* name;
    // The length of the list before the change. A position below it is edited in place; a position
    // equal to it is appended. A larger one fits neither, because push_back adds at the end only.
    size_t count;
    size_t position;
};

class AListChange : public testing::TestWithParam<TreeChange>
{
};

// Three holders start from the same records: the parsed list, the copy that changes, and the tree
// published before the change. Afterwards the first two must still agree with each other record by
// record, and the changed copy may differ only at the position and on the path to it.
TEST_P(AListChange, CopiesOnlyItsPathAndLeavesAnEarlierTreeAsItWas)
{
    const auto [name, count, position] = GetParam();
    const WidgetList parsed(numbered(count));
    // Copying the list shares its records, which is what makes the later comparisons of record
    // pointers meaningful.
    WidgetList mine = parsed;
    size_t total = 0;
    for (const auto& widget : mine)
        total += widget["n"].get<size_t>();
    // The last element is read once more through at, so both the iterator and the indexed access
    // are covered. With four records the loop gives 0+1+2+3 = 6 and this adds 3, so 9 = 4*3/2 + 3.
    total += mine.at(count - 1)["n"].get<size_t>();
    EXPECT_EQ(total, count * (count - 1) / 2 + count - 1);
    EXPECT_EQ(mine.tree(), parsed.tree()) << "reading took no copy";

    // What a snapshot keeps of the list it was given.
    const WidgetList::Tree published = mine.tree();
    if (position < count)
        mine.edit(position)["n"] = -1;
    else
        mine.push_back({{"n", -1}});
    // An edit keeps the length, since position + 1 is at most count. An append has position ==
    // count and makes it count + 1.
    ASSERT_EQ(mine.size(), std::max(count, position + 1));
    EXPECT_EQ(mine[position]["n"], -1);
    ASSERT_EQ(published.size(), count);
    ASSERT_EQ(parsed.size(), count);
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(published[i]["n"], i) << i;
        // These compare record pointers, not values: an equal copy made without need would fail
        // here.
        ASSERT_EQ(parsed.record(i), published.record(i)) << i;
        if (i != position)
        {
            ASSERT_EQ(mine.record(i), published.record(i)) << i;
        }
    }
    // Visits the first position of each chunk of the old tree. A chunk must be the same object in
    // both trees exactly when it is not the one that holds the changed position. For a change at
    // chunkSize + 3, chunk 1 alone is new and chunks 0, 2 and 3 are shared. When the append opens
    // a new chunk, position lies past the loop's range and each old chunk must be shared.
    for (size_t first = 0; first < count; first += WidgetList::chunkSize)
        EXPECT_EQ(&mine.tree().chunk(first) == &published.chunk(first),
                  first / WidgetList::chunkSize != position / WidgetList::chunkSize)
            << first;

    // The record and the path to it are the list's own now: a second change copies nothing.
    EXPECT_EQ(mine.record(position).use_count(), 1);
    // The addresses of the record and its chunk are kept, because a second copy with equal
    // contents could not be told apart by value.
    const json* own = &mine[position];
    const auto* ownChunk = &mine.tree().chunk(position);
    // The published tree is still alive, but it no longer refers to this record, so the edit may
    // write in place.
    mine.edit(position)["n"] = -2;
    EXPECT_EQ(&mine[position], own);
    EXPECT_EQ(&mine.tree().chunk(position), ownChunk);
    EXPECT_EQ(mine[position]["n"], -2);
}

constexpr size_t kChunk = WidgetList::chunkSize;

// Sizes are given in terms of the chunk size, so the cases keep their shape if it changes. 3 *
// kChunk + 1 records make three full chunks and one with a single record. kChunk * kChunk records
// fill a root with one branch level, so anything above needs a second level; position kChunk *
// kChunk + 2 then lies under a later branch, position 5 under the first. The part chunk already
// holds three records that must stay as they were, while the full chunk forces a new one.
INSTANTIATE_TEST_SUITE_P(
    Changes, AListChange,
    testing::Values(TreeChange{"OneLevel", 3 * kChunk + 1, kChunk + 3},
                    TreeChange{"TwoLevelsUnderTheFirstBranch", kChunk* kChunk + kChunk + 1, 5},
                    TreeChange{"TwoLevelsUnderALaterBranch", kChunk* kChunk + kChunk + 1,
                               kChunk* kChunk + 2},
                    TreeChange{"AppendedToAPartChunk", kChunk* kChunk + 3, kChunk* kChunk + 3},
                    TreeChange{"AppendedToAFullChunk", kChunk, kChunk},
                    TreeChange{"AppendedToAFullTree", kChunk* kChunk, kChunk* kChunk}),
    [](const auto& test) { return caseName(test.param.name); });

TEST(WidgetList, AppendsAcrossChunksComparesByValueAndRefusesPositionsPastItsEnd)
{
    WidgetList list;
    EXPECT_TRUE(list.empty());
    // Two records more than a chunk holds, so the appends cross a boundary and the second chunk is
    // only partly filled.
    for (const auto& widget : numbered(WidgetList::chunkSize + 2))
        list.push_back(widget);
    ASSERT_EQ(list.size(), WidgetList::chunkSize + 2);
    EXPECT_EQ(list.back()["n"], WidgetList::chunkSize + 1);
    EXPECT_EQ(std::distance(list.begin(), list.end()), static_cast<long>(list.size()));

    const WidgetList sameValues(numbered(WidgetList::chunkSize + 2));
    EXPECT_EQ(list, sameValues);
    // The two lists are equal although their records are separate objects, so equality cannot rest
    // on shared pointers.
    EXPECT_NE(list.record(0), sameValues.record(0));
    WidgetList changed = list;
    // The copy shares its records with list. If the edit reached the shared record, both lists
    // would change together and still compare equal.
    changed.edit(1)["n"] = 7;
    EXPECT_NE(changed, list);
    // The first two records agree, so only the length tells these lists apart.
    EXPECT_NE(WidgetList(numbered(2)), WidgetList(numbered(3)));
    // size() is the first position past the end, the closest one that must be refused.
    EXPECT_THROW((void)list.at(list.size()), std::out_of_range);
}

// A form, a parameter ("level"), a slider that is none ("pan") and getters that copy both
// widgets' values, as the audio thread reads them, to channels.
std::string sharedProductCsd(double panValue = 0.25)
{
    // The instrument copies what its getters read into the channels "levelSeen" and "panSeen",
    // where a test can pick it up from outside. std::to_string writes 0.25 as "0.250000", which
    // JSON reads back as exactly 0.25.
    return makeOrchestraCsd(
        sectionWith(R"({"type": "rotarySlider", "channel": "level"},
                       {"type": "rotarySlider", "channel": "pan", "automatable": 0, "value": )" +
                    std::to_string(panValue) + "}"),
        "instr 1\nkLevel zorvaneGet \"level\", \"value\"\nchnset kLevel, \"levelSeen\"\n"
        "kPan zorvaneGet \"pan\", \"value\"\nchnset kPan, \"panSeen\"\nendin\n");
}

// Positions in the widget list, not parameter numbers: the form takes position 0, so the first
// slider is at 1.
constexpr size_t kLevel = 1;
constexpr size_t kPan = 2;

class SharedWidgets : public testing::Test
{
protected:
    SharedWidgets() : product(sharedProductCsd()) {}

    // Hands out a host that has been set up for processing and has processed once, so the audio
    // side is already running when a test changes something.
    std::unique_ptr<iplug::HostDriver> start()
    {
        auto host = product.host();
        host->setProcessing(48000, 32);
        host->process({}, 64);
        return host;
    }
    static zorvane::Engine& engine(iplug::HostDriver& host) { return zorvaneOf(host).engine; }
    static double channel(iplug::HostDriver& host, const char* name)
    {
        // The null argument means that no error code is asked for.
        return csoundGetControlChannel(engine(host).csound, name, nullptr);
    }

    // A fixture member outlives the local variables of the test body, so the product is still
    // there when the hosts are destroyed.
    TestProduct product;
};

TEST_F(SharedWidgets, AProductsInstancesShareOneParseWhileAnyOfThemLives)
{
    auto first = start();
    auto second = start();
    // A reference into the first instance's engine, which is no longer valid after first.reset().
    // The checks below that point go through the parse instead.
    const auto& widgets = engine(*first).widgets;
    ASSERT_EQ(widgets.size(), 3u);
    for (size_t i = 0; i < widgets.size(); ++i)
    {
        // Addresses are compared, because two separate parses of one file would have equal values
        // too.
        EXPECT_EQ(&widgets[i], &engine(*second).widgets[i]) << i;
        // What the audio thread reads is the list's own record: publishing copied nothing.
        EXPECT_EQ(&engine(*first).widgetSnapshot.read().at(i), &widgets[i]) << i;
    }
    const std::string csd = zorvane::File::getCsdFileAndPath();
    // The temporary shared pointer is gone when this statement ends. A weak pointer lets the test
    // watch the parse without keeping it alive, which would make each later check of expired()
    // meaningless.
    const std::weak_ptr<const zorvane::ParsedProduct> parse = zorvane::parseProduct(csd);
    ASSERT_FALSE(parse.expired());
    EXPECT_EQ(&parse.lock()->widgets[kPan], &widgets[kPan]);
    EXPECT_EQ(zorvane::parseProduct(csd), parse.lock());

    first.reset();
    EXPECT_FALSE(parse.expired()) << "the second instance still holds it";
    second.reset();
    // The last parse handed out outlives its instances: the product's next instance takes it
    // up, until a newer parse replaces it.
    ASSERT_FALSE(parse.expired());
    auto third = start();
    EXPECT_EQ(&engine(*third).widgets[kPan], &parse.lock()->widgets[kPan]);
    third.reset();
    // The added newline changes the file but none of its widgets, so a difference in the CSD's
    // text is enough for a new parse. The third instance is dropped before this, so that no
    // instance holds the old parse when it is replaced.
    product.product.writeCsd(readTextFile(csd) + "\n");
    auto changed = start();
    EXPECT_TRUE(parse.expired()) << "a newer parse replaced it";
}

// The host parameters are described once for the parse: a further instance takes them as the
// first made them (range, curve, steps, title, shown values), and a product whose description
// says something has each instance say it.
TEST(SharedParameters, AFurtherInstanceHasTheFirstOnesParametersWithoutDescribingThemAgain)
{
    // Two differently shaped ranges: "gain" is continuous with a skewed curve, and "mode" runs
    // from 1 to 4 in whole steps, which makes (4 - 1) / 1 = 3 steps.
    TestProduct product(
        makeOrchestraCsd(sectionWith(
                             R"({"type": "rotarySlider", "channel": "gain", "caption": "Gain",
            "range": {"min": 0, "max": 2, "defaultValue": 1, "increment": 0.01, "skew": 0.5}},
           {"type": "rotarySlider", "channel": "mode", "valueDecimals": 1,
            "range": {"min": 1, "max": 4, "defaultValue": 2, "increment": 1, "skew": 1}})"),
                         "instr 1\nendin\n"));
    auto first = product.host();
    const std::string csd = zorvane::File::getCsdFileAndPath();
    // Keeps the parse alive for the whole test, so the setup found on it is the one the second
    // instance meets.
    const auto parse = zorvane::parseProduct(csd);
    ASSERT_NE(zorvane::findParameterSetup(*parse), nullptr) << "the first instance left none:\n"
                                                            << product.logText();
    auto second = product.host();
    auto& made = zorvaneOf(*first);
    auto& taken = zorvaneOf(*second);
    ASSERT_EQ(made.engine.parameterCount, 2);
    ASSERT_EQ(taken.engine.parameterCount, 2);
    for (int i = 0; i < 2; ++i)
    {
        const iplug::IParam& a = *made.GetParam(i);
        const iplug::IParam& b = *taken.GetParam(i);
        EXPECT_STREQ(a.GetName(), b.GetName()) << i;
        EXPECT_STREQ(a.GetTitle(), b.GetTitle()) << i;
        EXPECT_EQ(a.GetMin(), b.GetMin()) << i;
        EXPECT_EQ(a.GetMax(), b.GetMax()) << i;
        EXPECT_EQ(a.GetDefault(), b.GetDefault()) << i;
        EXPECT_EQ(a.GetStepCount(), b.GetStepCount()) << i;
        EXPECT_EQ(a.GetFlags(), b.GetFlags()) << i;
        EXPECT_EQ(a.GetDisplayTexts(), b.GetDisplayTexts()) << i;
        EXPECT_EQ(a.HostValue(), b.HostValue()) << i;
        // Both ends and two points between them are tried. A lost skew would leave the ends of the
        // range alike and show only in between.
        for (const double n : {0.0, 0.3, 0.5, 1.0})
        {
            EXPECT_EQ(a.FromNormalized(n), b.FromNormalized(n)) << i << " at " << n;
            std::string shownA, shownB;
            a.GetDisplay(a.FromNormalized(n), shownA);
            b.GetDisplay(b.FromNormalized(n), shownB);
            EXPECT_EQ(shownA, shownB) << i << " at " << n;
        }
    }
    EXPECT_EQ(taken.engine.parameterChannels[1].channel, "mode");
    EXPECT_EQ(taken.GetParam(1)->GetStepCount(), 3) << "a whole-number range is stepped";
    // The title comes from the caption "Gain", while the channel is "gain", so a title filled from
    // the channel would be noticed here.
    EXPECT_STREQ(taken.GetParam(0)->GetTitle(), "Gain");
}

TEST(SharedParameters, ADescriptionThatSaysSomethingIsMadeAndSaidForEachInstance)
{
    // An increment that does not fit the range is mended with a record.
    TestProduct product(makeOrchestraCsd(sectionWith(R"({"type": "rotarySlider", "channel": "gain",
                        "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": -3}})"),
                                         "instr 1\nendin\n"));
    auto first = product.host();
    // The log is read between the two instances, so that what the second one adds can be cut out
    // below.
    const std::string once = product.logText();
    const auto parse = zorvane::parseProduct(zorvane::File::getCsdFileAndPath());
    // Nothing is left on the parse to take over. A stored setup would let the second instance skip
    // the description, and with it the message about the increment.
    EXPECT_EQ(zorvane::findParameterSetup(*parse), nullptr);
    auto second = product.host();
    const std::string twice = product.logText();
    EXPECT_GT(twice.size(), once.size());
    // Only the text after the first instance's part is searched; otherwise its message would
    // satisfy the check even if the second instance had said nothing.
    EXPECT_THAT(twice.substr(once.size()), testing::HasSubstr("Parameter \"gain\""));
}

// Each way a widget changes: the instance that changes it gets a record of its own, which its
// getters read; the other instance keeps the shared record, and so does every other widget.
struct ChangeCase
{
    const char* name;
    // The changed widget's place in the list. Each other position must keep the shared record.
    size_t position;
    // The channel the instrument copies this widget's value to, which shows what the getter read.
    const char* seen;
    // Must bring the widget's value to 0.75, the number the test expects for each case.
    std::function<void(iplug::HostDriver&)> change;
};

class AnInstancesChange : public SharedWidgets, public testing::WithParamInterface<ChangeCase>
{
};

TEST_P(AnInstancesChange, StaysWithItAndReachesItsGetters)
{
    auto changing = start();
    auto other = start();
    // This copy keeps the shared records alive through the test, so a pointer that compares equal
    // later is the same record and not a new one at a reused address.
    const WidgetList before = engine(*other).widgets;
    const size_t position = GetParam().position;
    const json unchanged = before[position]["value"];

    GetParam().change(*changing);
    // Both instances process after the change, because the channels hold only what the instrument
    // last copied to them.
    changing->process({}, 64);
    other->process({}, 64);

    const auto& changed = engine(*changing).widgets;
    EXPECT_EQ(changed[position]["value"], 0.75);
    EXPECT_EQ(engine(*other).widgets[position]["value"], unchanged);
    EXPECT_EQ(channel(*changing, GetParam().seen), 0.75);
    EXPECT_EQ(channel(*other, GetParam().seen), unchanged.get<double>());
    EXPECT_NE(changed.record(position), before.record(position));
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(engine(*other).widgets.record(i), before.record(i)) << i;
        // Checks both directions at once: the record at the position must be a new one, and each
        // other record must still be the shared one.
        EXPECT_EQ(changed.record(i) == before.record(i), i != position) << i;
    }
}

// Builds a request that sets "value" on the named channel, as the queue takes it. The type has to
// go with the JSON: it marks this as a change of the value.
ZorvaneOpcodeData valueRequest(const std::string& channel, double value)
{
    ZorvaneOpcodeData request;
    request.json = {{"value", value}};
    request.channel = channel;
    request.type = ZorvaneOpcodeData::Type::value;
    return request;
}

// Three routes to the same result: a direct call on the engine, a request through the opcode queue
// and a parameter set by the host. "level" is parameter 0 although it stands at position 1 of the
// list, since the form before it is no parameter.
INSTANTIATE_TEST_SUITE_P(Changes, AnInstancesChange,
                         testing::Values(ChangeCase{"PageMovesAWidget", kPan, "panSeen",
                                                    [](iplug::HostDriver& host) {
                                                        zorvaneOf(host).engine.setWidgetNumber(
                                                            "pan", 0.75);
                                                    }},
                                         ChangeCase{"OpcodeRequest", kPan, "panSeen",
                                                    [](iplug::HostDriver& host)
                                                    {
                                                        zorvaneOf(host).engine.opcodeQueue.enqueue(
                                                            valueRequest("pan", 0.75));
                                                        // The request is only queued until the idle call
                                                        // takes it up, so this has to happen before the
                                                        // test's next process call reads the value.
                                                        host.idle();
                                                    }},
                                         ChangeCase{"HostMovesAParameter", kLevel, "levelSeen",
                                                    [](iplug::HostDriver& host)
                                                    { host.setParameterFromController(0, 0.75); }}),
                         [](const auto& test) { return caseName(test.param.name); });

// Every file the parse read takes part: a change to any gives the next instance a new parse,
// and the instance made before keeps its own list.
struct FileCase
{
    const char* name;
    std::function<void(const ScopedProduct&)> prepare; // before the first instance
    // Has to turn the "pan" value from 0.25 into 0.5 by touching the one file the case is named
    // after.
    std::function<void(const ScopedProduct&)> change;
};

class AChangedFile : public testing::TestWithParam<FileCase>
{
};

// Three instances in a row: one before the change and two after it. The first shows that a live
// list is not altered by the file, the second that the new content is read, and the third that the
// new parse is shared like the old one.
TEST_P(AChangedFile, GivesTheNextInstanceANewParse)
{
    TestProduct product(sharedProductCsd());
    GetParam().prepare(product.product);
    auto before = product.make();
    // Makes sure that the case's own preparation gave the starting value, so the 0.5 later is a
    // real change.
    ASSERT_EQ(before->engine.widgets[kPan]["value"], 0.25);
    GetParam().change(product.product);
    auto after = product.make();
    auto third = product.make();

    EXPECT_EQ(before->engine.widgets[kPan]["value"], 0.25);
    EXPECT_EQ(after->engine.widgets[kPan]["value"], 0.5);
    // The form at position 0 has the same content before and after, so a different record can only
    // come from a new parse.
    EXPECT_NE(after->engine.widgets.record(0), before->engine.widgets.record(0));
    EXPECT_EQ(third->engine.widgets.record(0), after->engine.widgets.record(0))
        << "the new parse is shared in turn";
}

// For cases whose product needs no preparation.
void nothing(const ScopedProduct&) {}

// The "pan" slider's value comes from wherever the case puts it.
const char* const kIncludedList =
    R"([{"type": "form", "size": {"width": 400, "height": 200}},
        {"type": "rotarySlider", "channel": "level"},
        {"type": "rotarySlider", "channel": "pan", "automatable": 0, "value": )";

INSTANTIATE_TEST_SUITE_P(
    Files, AChangedFile,
    testing::Values(
        FileCase{"TheCsd", nothing,
                 [](const ScopedProduct& files) { files.writeCsd(sharedProductCsd(0.5)); }},
        FileCase{"AWidgetDescriptor",
                 [](const ScopedProduct& files)
                 {
                     // The CSD gives "pan" no value of its own, so the value has to come from the
                     // descriptor, and changing that file alone must be noticed.
                     files.writeCsd(makeOrchestraCsd(
                         sectionWith(R"({"type": "rotarySlider", "channel": "level"},
                                        {"type": "panSlider", "channel": "pan"})"),
                         "instr 1\nendin\n"));
                     writeDescriptor(files, "panSlider",
                                     R"({"type": "panSlider", "channel": "", "value": 0.25})");
                 },
                 [](const ScopedProduct& files) {
                     writeDescriptor(files, "panSlider",
                                     R"({"type": "panSlider", "channel": "", "value": 0.5})");
                 }},
        FileCase{"TheIncludedList",
                 [](const ScopedProduct& files)
                 {
                     // The section is nothing but the include, so the CSD stays the same
                     // throughout and only list.json changes. The list's text stops right after
                     // "value": and each case completes it, with "0.25}]" first and "0.5}]" later.
                     files.writeCsd(makeOrchestraCsd("#include \"list.json\"", "instr 1\nendin\n"));
                     files.writeFile("list.json", std::string(kIncludedList) + "0.25}]");
                 },
                 [](const ScopedProduct& files)
                 { files.writeFile("list.json", std::string(kIncludedList) + "0.5}]"); }}),
    [](const auto& test) { return caseName(test.param.name); });

// A parse that depends on more than its files, or that said something about the product, is
// each instance's own: each lists the folder again, or logs again what is wrong.
struct OwnParseCase
{
    const char* name;
    // The JSON of the one widget that follows the form in the section.
    const char* widget;
    // Called twice, once before each instance, so a case can give the second instance other files
    // than the first.
    std::function<void(const ScopedProduct&)> prepare;
    std::function<void(const TestProduct&, ZorvaneProcessor& first, ZorvaneProcessor& second)>
        check;
};

class AParseOfItsOwn : public testing::TestWithParam<OwnParseCase>
{
};

TEST_P(AParseOfItsOwn, IsMadeForEachInstance)
{
    TestProduct product(makeOrchestraCsd(sectionWith(GetParam().widget), "instr 1\nendin\n"));
    GetParam().prepare(product.product);
    auto first = product.make();
    GetParam().prepare(product.product);
    auto second = product.make();
    ASSERT_FALSE(first->engine.widgets.empty());
    // The form is in each case's list and does not differ between the two instances, so separate
    // records at position 0 mean separate parses.
    EXPECT_NE(first->engine.widgets.record(0), second->engine.widgets.record(0));
    GetParam().check(product, *first, *second);
}

// The search goes on one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// In the first case the form is entry 1 and the untyped widget entry 2; its message must be in the
// log twice, once for each instance. In the last case the descriptor's object is never closed, so
// the widget is left out and the form alone remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, AParseOfItsOwn,
    testing::Values(
        OwnParseCase{"ARecordOfAFault", R"({"channel": "untyped"})", nothing,
                     [](const TestProduct& product, ZorvaneProcessor&, ZorvaneProcessor&) {
                         EXPECT_EQ(
                             occurrences(product.logText(), "Widget entry 2 has no \"type\" text"),
                             2u);
                     }},
        OwnParseCase{"AFolderListing",
                     R"({"type": "comboBox", "channel": "sample",
                         "populate": {"directory": "samples", "fileType": ".wav"}})",
                     // Each instance finds one more file than the one before.
                     [](const ScopedProduct& files)
                     {
                         // The files themselves tell the two calls apart. The first finds no a.wav
                         // and writes it; the second finds it and writes b.wav. The first instance
                         // therefore lists one file and the second both.
                         const bool first =
                             !zorvane::File::fileExists(files.productDir() + "/samples/a.wav");
                         files.writeFile(first ? "samples/a.wav" : "samples/b.wav", "");
                     },
                     [](const TestProduct&, ZorvaneProcessor& first, ZorvaneProcessor& second)
                     {
                         const auto items = [](ZorvaneProcessor& plugin)
                         { return plugin.engine.widgets[1]["items"].get<std::string>(); };
                         EXPECT_THAT(items(first), testing::Not(testing::HasSubstr("b.wav")));
                         EXPECT_THAT(items(second), testing::HasSubstr("b.wav"));
                     }},
        OwnParseCase{"ADescriptorThatGivesNothing", R"({"type": "broken", "channel": "b"})",
                     [](const ScopedProduct& files)
                     { files.writeFile("zorvane/widgets/broken.js", "this.props = {\"a\": {"); },
                     [](const TestProduct&, ZorvaneProcessor& first, ZorvaneProcessor&)
                     { EXPECT_EQ(first.engine.widgets.size(), 1u); }}),
    [](const auto& test) { return caseName(test.param.name); });

// The configuration reads the forms the parse kept of the section as it would the section.
struct SectionCase
{
    const char* name;
    std::string section;
};

class TheSectionsForms : public testing::TestWithParam<SectionCase>
{
};

// Gets the same answers by two routes, from the finished parse and from the section read afresh,
// and requires them to agree. A new use of the section in the configuration needs a check here, or
// the kept forms could lack what it reads.
TEST_P(TheSectionsForms, AreWhatTheConfigurationReadsOfTheSection)
{
    TestProduct product(makeOrchestraCsd(GetParam().section, "instr 1\nendin\n"));
    // Written for each case so that the test needs no branch, though only the include case refers
    // to it.
    product.product.writeFile("list.json", sectionWith(""));
    const auto parsed = zorvane::parseProduct(zorvane::File::getCsdFileAndPath());
    const auto section = zorvane::File::parseZorvaneSection("");
    // Either both have a value or neither has; a section that cannot be read must not appear as an
    // empty list of forms on one side.
    ASSERT_EQ(parsed->sectionForms.has_value(), section.has_value());
    if (section)
    {
        // Forms are collected in the order they are visited, and JSON arrays compare in order, so
        // the parse must have kept that order too.
        json forms = json::array();
        zorvane::Utils::forEachTopLevel(*section,
                                        [&](const json& element)
                                        {
                                            if (zorvane::Utils::isFormWidget(element))
                                                forms.push_back(element);
                                            // Returned after a form as well as after any other
                                            // element, since a section may hold several forms and
                                            // all of them are compared.
                                            return false;
                                        });
        EXPECT_EQ(*parsed->sectionForms, forms);
    }
    const iplug::Config config = makeProcessorConfig(*parsed);
    const ProcessorIdentity identity = getProcessorUID(section);
    // The configuration has room for one number only, so it carries the last of the identity's
    // parts, uid[3].
    EXPECT_EQ(config.uniqueID, static_cast<int>(identity.uid[3]));
    EXPECT_EQ(config.channelIOStr, zorvane::Engine::getIOChannalConfig("", section));
    EXPECT_EQ(config.mfrName, zorvane::getProductVendor(section));
    // The parameter count depends on the sliders and not on the forms, so it is taken from the
    // parsed widgets.
    EXPECT_EQ(config.nParams, zorvane::Engine::countParameters(parsed->widgets));
}

// Two forms with different ids show that both routes settle on the same one. The object lists "b"
// before "a", so a difference in how the routes order its members would show. The last section
// breaks off after a comma, which leaves JSON that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Sections, TheSectionsForms,
    testing::Values(SectionCase{"TwoFormsAmongWidgets",
                                R"([{"type": "form", "pluginId": "Abcd", "author": "Someone",
                         "channelConfig": "0-2"},
                        {"type": "rotarySlider", "channel": "level"},
                        {"type": "form", "pluginId": "Efgh"}])"},
                    SectionCase{"AnObjectOfForms",
                                R"({"b": {"type": "form", "pluginId": "Bbbb"},
                        "a": {"type": "form", "pluginId": "Aaaa"}})"},
                    SectionCase{"AnIncludedList", "#include \"list.json\""},
                    SectionCase{"NoJson", R"([{"type": "form", "pluginId": "Abcd"},)"}),
    [](const auto& test) { return caseName(test.param.name); });

} // namespace
