// The widget look-up and the two scripts that tell the page about a widget.
#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PageInNode.h"
#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;
using zorvane::Engine;

// Expected script for a number. The value stands unquoted, and the channel goes in as given, so
// callers pass names that need no escaping.
std::string valueScript(const std::string& channel, const std::string& value)
{
    return "\n        window.postMessage({\n            command: \"widgetUpdate\",\n"
           "            channel: \"" +
           channel + "\",\n            value: " + value + "\n        });\n    ";
}

// Expected script for a widget's JSON. Callers pass the data already escaped for the backticks
// around it.
std::string dataScript(const std::string& channel, const std::string& data)
{
    return "\n        window.postMessage({\n            command: \"widgetUpdate\",\n"
           "            channel: \"" +
           channel + "\",\n            data: `" + data + "`\n        });\n    ";
}

TEST(EngineScripts, TemplatesAreExactToTheByte)
{
    // The data template has 133 characters, four of them its two placeholders, so two empty texts
    // leave 129. The value template has 132, and 0.0f adds the one digit "0", which makes 129 too.
    EXPECT_EQ(Engine::getWidgetUpdateScript("", std::string()).size(), 133u - 4u);
    EXPECT_EQ(Engine::getWidgetUpdateScript("", 0.0f).size(), 132u - 4u + 1u);
    EXPECT_EQ(Engine::getWidgetUpdateScript("gain", 0.25f), valueScript("gain", "0.25"));
    EXPECT_EQ(Engine::getWidgetUpdateScript("gain", std::string(R"({"value":0.25})")),
              dataScript("gain", R"({"value":0.25})"));
}

TEST(EngineScripts, ValuesAreJavaScriptNumbers)
{
    // Six significant digits are kept, so 1234567 becomes 1.23457e+06 and 0.1f shows no float
    // noise. The last three need JavaScript's own spellings: nan or inf would be unknown names in
    // the page.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {100000.0f, "100000"},
        {1000000.0f, "1e+06"},
        {1234567.0f, "1.23457e+06"},
        {-0.25f, "-0.25"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine::getWidgetUpdateScript("x", c.value), valueScript("x", c.text)) << c.text;
}

// What the page holds after the scripts is what was sent, whatever the texts and channel names
// hold (before, a quote in a text made the page's JSON.parse fail, and one in a channel name
// ended the script's string).
TEST(EngineScripts, ThePageReadsBackEveryTextAndChannelAsSent)
{
    const nlohmann::json widget = {{"type", "label"},
                                   {"text", "say \"hi\" \\ back`tick ${x} one\ntwo \u00e9 \u2028"}};
    // Inside the script's double-quoted string a raw quote or newline would end the literal, and a
    // lone backslash would swallow the character after it.
    const std::string channels[] = {"plain", "quo\"te", "back\\slash", "new\nline"};
    std::vector<std::string> scripts;
    for (const auto& channel : channels)
    {
        nlohmann::json props = widget;
        props["channel"] = channel;
        scripts.push_back(Engine::getWidgetUpdateScript(channel, Engine::serialiseWidget(props)));
    }
    const PageRun run = runPageInNode(scripts);
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    // One snapshot of the page's widgets is expected per script. The last must hold all four
    // channels, so a later update may not drop an earlier widget.
    ASSERT_EQ(run.widgetsAfter.size(), scripts.size());
    for (const auto& channel : channels)
    {
        ASSERT_TRUE(run.widgetsAfter.back().contains(channel)) << channel;
        EXPECT_EQ(run.widgetsAfter.back()[channel]["text"], widget["text"]) << channel;
    }
}

TEST(EngineScripts, DataCannotEndTheTemplateLiteralEarly)
{
    // The text is read twice, first as a template literal and then as JSON. A backslash is
    // therefore doubled: the two in a\\b become four, the literal gives two back, and the JSON
    // parser makes one. A dollar sign is escaped just where a brace follows it directly.
    const struct
    {
        const char* json;
        const char* inserted;
    } cases[] = {
        {R"({"text":"a`b"})", R"({"text":"a\`b"})"},
        {R"({"text":"${x}"})", R"({"text":"\${x}"})"},
        {R"({"text":"$ {x} $"})", R"({"text":"$ {x} $"})"},
        {R"({"text":"``${${"})", R"({"text":"\`\`\${\${"})"},
        // JSON's own escapes reach the page's parser as written.
        {R"({"text":"a\\b"})", R"({"text":"a\\\\b"})"},
        {R"({"text":"say \"hi\""})", R"({"text":"say \\"hi\\""})"},
        {R"({"text":"one\ntwo"})", R"({"text":"one\\ntwo"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine::getWidgetUpdateScript("w", std::string(c.json)),
                  dataScript("w", c.inserted))
            << c.json;
}

TEST(EngineScripts, InsertedTextIsNotSearchedForPlaceholders)
{
    // If the second insertion searched the finished text from its start, the data would land
    // between a and b of the channel.
    EXPECT_EQ(Engine::getWidgetUpdateScript("a<>b", std::string("{}")), dataScript("a<>b", "{}"));
    EXPECT_EQ(Engine::getWidgetUpdateScript("a<>b", 2.0f), valueScript("a<>b", "2"));
}

// Holds the awkward channels for the look-up: a duplicate, one whose text includes quote
// characters, and a number. The product is declared before the plugin and so outlives it.
class EngineWidgets : public testing::Test
{
protected:
    EngineWidgets()
        : product(makeOrchestraCsd(sectionWith(R"(
              {"type": "button", "channel": "level", "tag": "first"},
              {"type": "button", "channel": "level", "tag": "second"},
              {"type": "button", "channel": "\"quoted\""},
              {"type": "button", "channel": 12})"),
                                   "instr 1\nendin\n"))
    {
        plugin = product.make();
    }
    TestProduct product;
    std::unique_ptr<ZorvaneProcessor> plugin;
};

TEST_F(EngineWidgets, LookUpFindsTheFirstWidgetOfAChannelWithQuotesRemoved)
{
    auto& engine = plugin->engine;
    auto [level, found] = engine.getWidget("level");
    ASSERT_TRUE(found);
    // Comparing addresses shows that the look-up points into the engine's own list, not at a copy.
    EXPECT_EQ(level, &engine.widgets[1]);
    EXPECT_EQ((*level)["tag"], "first");

    auto quoted = engine.getWidget("quoted");
    ASSERT_TRUE(quoted.second);
    EXPECT_EQ((*quoted.first)["channel"], "\"quoted\"");

    // Indexing a mutable JSON object by an absent key inserts a null, so the copy reveals a failed
    // look-up that changed the list.
    const auto before = engine.widgets;
    EXPECT_FALSE(engine.getWidget("missing").second);
    EXPECT_EQ(engine.getWidget("missing").first, nullptr);
    EXPECT_FALSE(engine.getWidget("12").second);
    EXPECT_EQ(engine.widgets, before);
}

TEST_F(EngineWidgets, ChannelSettersReachCsound)
{
    auto& engine = plugin->engine;
    engine.setControlChannel("level", 0.75);
    EXPECT_EQ(csoundGetControlChannel(engine.csound, "level", nullptr), 0.75);
    engine.setStringChannel("mode", "fast");
    // The call takes no buffer size, so the array must have room for the text and its terminator,
    // here five bytes.
    char text[64] = {};
    csoundGetStringChannel(engine.csound, "mode", text);
    EXPECT_STREQ(text, "fast");
}

TEST(EngineSerialisation, WidgetsAreCompactUtf8AndInvalidTextDoesNotThrow)
{
    EXPECT_EQ(Engine::serialiseWidget({{"text", "caf\xC3\xA9"}, {"value", 1}}),
              "{\"text\":\"caf\xC3\xA9\",\"value\":1}");
    std::string serialised;
    // The byte FF cannot occur in UTF-8, and the JSON library's default dump throws on it. The
    // prefix check leaves open what takes its place.
    EXPECT_NO_THROW(serialised = Engine::serialiseWidget({{"text", "bad\xFF"}}));
    EXPECT_THAT(serialised, testing::StartsWith("{\"text\":\"bad"));
}

} // namespace
