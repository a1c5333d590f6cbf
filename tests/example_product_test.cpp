// Every bundled product in examples/ must be one the plug-in can load as installed: widget
// descriptors that survive the plug-in's props extraction (brace counting, strict JSON), and a
// CSD whose interface section names a form, its identity and only types that have a
// descriptor. The checks read the files the way the plug-in does, so a product that passes
// here does not lose widgets or parameters at load time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ZorvaneUtils.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path examplesDirectory = fs::path(ZORVANE_SOURCE_DIR) / "examples";

// A file that cannot be opened gives an empty string, not an exception. Callers rely on that:
// extractProps then reports a missing marker, and the CSD fixture asserts that its text is not
// empty. Binary mode keeps the bytes as they are on disk.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The props object as the plug-in finds it: from the first "{" after "this.props =" to the
// brace that closes it, counting every brace (also those inside strings), parsed strictly.
struct Props
{
    // Empty when extraction failed, in which case error holds the reason; on success error is the
    // empty string.
    std::optional<json> value;
    std::string error;
};

Props extractProps(const std::string& script)
{
    // The search is literal, including the single blank before the equals sign, so "this.props={"
    // is not found.
    const auto marker = script.find("this.props =");
    if (marker == std::string::npos)
        return {std::nullopt, "no \"this.props =\""};
    const auto open = script.find('{', marker);
    if (open == std::string::npos)
        return {std::nullopt, "no opening brace"};
    // The opening brace is already counted, so the scan starts behind it at depth 1. It ends one
    // past the closing brace: for {"a":1} starting at 0 the brace is at 6 and position ends at 7,
    // which makes the length below 7, both braces included.
    int depth = 1;
    auto position = open + 1;
    for (; position < script.size() && depth > 0; ++position)
    {
        if (script[position] == '{')
            ++depth;
        else if (script[position] == '}')
            --depth;
    }
    if (depth != 0)
        return {std::nullopt, "mismatched braces"};
    try
    {
        // The arguments after the text mean no callback, exceptions on and comments not skipped,
        // so a comment inside the object is a parse error like any other.
        return {json::parse(script.substr(open, position - open), nullptr, true, false), ""};
    }
    catch (const json::parse_error& error)
    {
        return {std::nullopt, error.what()};
    }
}

// Passing an error_code makes a missing directory yield an empty list instead of an exception. The
// file system gives entries in no fixed order, so they are sorted to keep the order of the
// generated tests stable.
std::vector<fs::path> sortedEntries(const fs::path& directory, bool wantDirectories)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (entry.is_directory() == wantDirectories)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> productDirectories()
{
    return sortedEntries(examplesDirectory, true);
}

// A product without a widgets folder adds nothing to this list and so gets no descriptor tests;
// the folder check on installable products is what reports it.
std::vector<fs::path> descriptorFiles()
{
    std::vector<fs::path> files;
    for (const auto& product : productDirectories())
        for (const auto& file : sortedEntries(product / "zorvane" / "widgets", false))
            if (file.extension() == ".js")
                files.push_back(file);
    return files;
}

// GoogleTest accepts letters, digits and underscores in parameter names. A descriptor's product is
// three levels up, so My-Synth/zorvane/widgets/knob.js becomes "My_Synth_knob".
std::string testName(const fs::path& path, bool withProduct)
{
    std::string name = withProduct
                           ? path.parent_path().parent_path().parent_path().filename().string() +
                                 "_" + path.stem().string()
                           : path.filename().string();
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Walks the value depth first and gathers member names as well as string values, because a brace
// in either would upset the brace counting. For arrays items() supplies the index as key, so "0",
// "1" and so on land in the list too, which does no harm there.
void collectStrings(const json& value, std::vector<std::string>& strings)
{
    if (value.is_string())
        strings.push_back(value.get<std::string>());
    else if (value.is_structured())
        for (const auto& [key, member] : value.items())
        {
            strings.push_back(key);
            collectStrings(member, strings);
        }
}

// contains() is false for anything that is not an object, so a wrong type simply gives false. It
// has to come first: on a const object operator[] must not be used with a missing key.
bool isNumber(const json& object, const char* key)
{
    return object.contains(key) && object[key].is_number();
}

TEST(PropsExtraction, FollowsThePluginsReadingRules)
{
    struct Case
    {
        const char* script;
        bool parses;
    };
    // The first script has more braces after the object, in the function body; the scan stops at
    // depth 0 and does not reach them. In the second, the brace in the string leaves the depth at
    // 1 when the text ends.
    const Case cases[] = {
        {"this.props = {\"type\": \"a\", \"range\": {\"min\": 0}};\nfunction f() { return 1; }",
         true},
        {"this.props = {\"type\": \"a\", \"text\": \"{\"};", false}, // brace in a string unbalances
        {"this.props = {\"type\": \"a\",};", false},                 // trailing comma
        {"this.props = {type: \"a\"};", false},                      // unquoted key
        {"this.props={\"type\": \"a\"};", false},                    // no blank before "="
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractProps(c.script).value.has_value(), c.parses) << c.script;
}

TEST(ExampleProducts, EachFolderIsAnInstallableProduct)
{
    const auto products = productDirectories();
    // With an empty list the loop below would check nothing and pass, so a wrong source path has
    // to fail here.
    ASSERT_FALSE(products.empty()) << "no product folders in " << examplesDirectory;
    for (const auto& product : products)
    {
        const auto name = product.filename().string();
        EXPECT_TRUE(fs::is_regular_file(product / (name + ".csd"))) << name;
        EXPECT_TRUE(fs::is_regular_file(product / "index.html")) << name;
        EXPECT_TRUE(fs::is_directory(product / "zorvane" / "widgets")) << name;
    }
}

class WidgetDescriptor : public testing::TestWithParam<fs::path>
{
};

TEST_P(WidgetDescriptor, PropsParseAndDescribeTheirType)
{
    const auto props = extractProps(readText(GetParam()));
    ASSERT_TRUE(props.value.has_value()) << GetParam() << ": " << props.error;
    const auto& descriptor = *props.value;
    ASSERT_TRUE(descriptor.is_object());
    ASSERT_TRUE(descriptor.contains("type") && descriptor["type"].is_string());
    // An entry's type is turned into a file name, type + ".js", so a descriptor whose type differs
    // from its file name would answer for the wrong widget.
    EXPECT_EQ(descriptor["type"].get<std::string>(), GetParam().stem().string());

    // A brace in a string happens to balance here but breaks as soon as the text changes.
    std::vector<std::string> strings;
    collectStrings(descriptor, strings);
    for (const auto& text : strings)
    {
        EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << "brace in \"" << text << "\"";
    }

    if (descriptor["type"] != "form")
    {
        EXPECT_TRUE(descriptor.contains("channel") && descriptor["channel"].is_string())
            << "a widget needs a channel string for the page to receive it";
    }

    // The plug-in reads these members when it turns an automatable widget into a parameter;
    // without them the parameter is dropped.
    if (descriptor.value("automatable", json()) == 1)
    {
        // There are two forms: a range needs five numbers, including "increment" and "skew", while
        // limits at the top level need three. A "range" that is present but incomplete is not
        // excused by complete limits at the top level.
        if (descriptor.contains("range"))
        {
            for (const char* key : {"min", "max", "defaultValue", "increment", "skew"})
                EXPECT_TRUE(isNumber(descriptor["range"], key)) << "range." << key;
        }
        else
        {
            for (const char* key : {"min", "max", "defaultValue"})
                EXPECT_TRUE(isNumber(descriptor, key)) << key;
        }
    }
}

// The product is part of the test name because several products may have a descriptor for the same
// type, and names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(ExampleProducts, WidgetDescriptor, testing::ValuesIn(descriptorFiles()),
                         [](const auto& param) { return testName(param.param, true); });

// The entry merged onto its descriptor, as far as the checks below need it: the nested
// objects one level deep, "items" arrays as the joined text with "min" and "max".
json mergeEntry(json widget, const json& entry, std::size_t index)
{
    // An empty channel is filled with the type and the list position, so a "knob" at index 3
    // becomes "knob3". This runs before the entry is applied, so a channel given in the entry
    // replaces the generated one.
    if (widget["type"] != "form" && widget.value("channel", json()) == "")
        widget["channel"] = widget["type"].get<std::string>() + std::to_string(index);
    for (const auto& [key, value] : entry.items())
    {
        // Members are copied one by one, so an entry with just {"max": 10} keeps the descriptor's
        // "min" and "defaultValue". Assigning the whole object would lose them.
        if ((key == "range" || key == "bounds" || key == "size") && value.is_object())
            for (const auto& [member, memberValue] : value.items())
                widget[key][member] = memberValue;
        else if (key == "items")
        {
            if (!value.is_array())
                continue; // the plug-in ignores an "items" text
            std::string joined;
            for (const auto& item : value)
                joined += (joined.empty() ? "" : ", ") + item.get<std::string>();
            widget["items"] = joined;
            widget["min"] = 0;
            // Three items give 0 to 2. An empty array is handled apart because size() is unsigned,
            // and subtracting 1 from 0 would wrap to a huge maximum.
            widget["max"] = value.empty() ? 0 : value.size() - 1;
        }
        else
            widget[key] = value;
    }
    return widget;
}

class ProductCsd : public testing::TestWithParam<fs::path>
{
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests can take text to
    // be non-empty.
    void SetUp() override
    {
        name = GetParam().filename().string();
        text = readText(GetParam() / (name + ".csd"));
        ASSERT_FALSE(text.empty()) << name << ".csd is missing or empty";
    }

    // Gives no value both when the section is absent and when it does not parse. The second case
    // also records a failure with the parser's message, since callers see just the empty result.
    std::optional<json> section()
    {
        const auto found = zorvane::File::findZorvaneSection(text);
        if (!found)
            return std::nullopt;
        try
        {
            return json::parse(*found, nullptr, true, false);
        }
        catch (const json::parse_error& error)
        {
            ADD_FAILURE() << name << ": interface section is not strict JSON: " << error.what();
            return std::nullopt;
        }
    }

    // Gives no value for a missing file as well as for a malformed one, because a missing file
    // reads as empty text.
    std::optional<json> descriptor(const std::string& type)
    {
        return extractProps(readText(GetParam() / "zorvane" / "widgets" / (type + ".js"))).value;
    }

    std::string name;
    std::string text;
};

TEST_P(ProductCsd, HasOneInterfaceSectionWithAForm)
{
    // Counted in the raw text because section() returns a single section and would not show that
    // there is a second.
    std::size_t opening = 0;
    for (auto at = text.find("<Zorvane>"); at != std::string::npos;
         at = text.find("<Zorvane>", at + 1))
        ++opening;
    EXPECT_EQ(opening, 1u);
    const auto widgets = section();
    ASSERT_TRUE(widgets.has_value() && widgets->is_array()) << "the section must hold a JSON array";

    // Points into widgets, which lives until the end of the test. The first form is kept, and the
    // loop goes on so that the remaining entries are checked for a type too.
    const json* form = nullptr;
    for (const auto& widget : *widgets)
    {
        ASSERT_TRUE(widget.is_object() && widget.contains("type") && widget["type"].is_string())
            << widget.dump();
        if (widget["type"] == "form" && form == nullptr)
            form = &widget;
    }
    ASSERT_NE(form, nullptr) << "no form widget";
    ASSERT_TRUE(form->contains("pluginId") && (*form)["pluginId"].is_string());
    const auto pluginId = (*form)["pluginId"].get<std::string>();
    // size() counts bytes, so an ID with a non-ASCII character takes up more than one of the four
    // places for it.
    EXPECT_EQ(pluginId.size(), 4u) << "the plug-in ID packs four characters: " << pluginId;
    ASSERT_TRUE(form->contains("channelConfig") && (*form)["channelConfig"].is_string());
    ASSERT_TRUE(form->contains("size"));
    EXPECT_TRUE(isNumber((*form)["size"], "width") && isNumber((*form)["size"], "height"));

    // A configuration beyond the orchestra's channels makes the plug-in fall back to 2-2. The
    // counts come from lines that hold nothing else (a trailing comment hides them).
    const std::string csd = (GetParam() / (name + ".csd")).string();
    // These helpers take the path of the CSD and read the file themselves, unlike section(), which
    // works on the text already loaded.
    const int outputs = zorvane::File::getNumberOfOutputChannels(csd);
    const int inputs = zorvane::File::getNumberOfInputChannels(csd);
    ASSERT_NE(inputs, -1) << "no \"nchnls_i = N\" line on its own";
    ::testing::internal::CaptureStdout();
    const bool fits = zorvane::Utils::validateChannelConfig(
        (*form)["channelConfig"].get<std::string>(), inputs, outputs);
    // Ends the capture begun before the validation and fetches what was printed, to serve as the
    // failure message. No assertion may return in between, or standard output would stay captured.
    const std::string message = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fits) << message;
}

TEST_P(ProductCsd, EveryWidgetHasADescriptorAndItsOwnChannel)
{
    const auto widgets = section();
    ASSERT_TRUE(widgets.has_value() && widgets->is_array());
    std::set<std::string> channels;
    std::size_t index = 0;
    for (const auto& entry : *widgets)
    {
        ASSERT_TRUE(entry.is_object() && entry.contains("type") && entry["type"].is_string());
        const auto type = entry["type"].get<std::string>();
        const auto props = descriptor(type);
        ASSERT_TRUE(props.has_value()) << "no usable zorvane/widgets/" << type << ".js";
        // The index advances for forms as well, so generated channels follow the position in the
        // whole list: with the form first, a following "knob" without a channel is "knob1".
        const auto widget = mergeEntry(*props, entry, index++);
        if (type == "form")
            continue;
        ASSERT_TRUE(widget.contains("channel") && widget["channel"].is_string()) << entry.dump();
        // The page keeps one widget, and one parameter index, per channel.
        EXPECT_TRUE(channels.insert(widget["channel"].get<std::string>()).second)
            << "channel used twice: " << widget["channel"];
    }
}

TEST_P(ProductCsd, AutomatableWidgetsStartAtTheirDefault)
{
    // The page first shows a widget's "value"; the host parameter starts at the default.
    const auto widgets = section();
    ASSERT_TRUE(widgets.has_value() && widgets->is_array());
    std::size_t index = 0;
    for (const auto& entry : *widgets)
    {
        const auto props = descriptor(entry.value("type", ""));
        ASSERT_TRUE(props.has_value());
        const auto widget = mergeEntry(*props, entry, index++);
        // A missing "automatable" reads as null, which is not equal to 1, and so does not count;
        // neither does a boolean true, since nlohmann compares it as a different type. A missing
        // "channelType" counts as "number".
        if (widget.value("automatable", json()) != 1 ||
            widget.value("channelType", "number") != "number")
            continue;
        // Both branches are existing objects, so this refers to the range or to the widget itself
        // without copying.
        const auto& limits = widget.contains("range") ? widget["range"] : widget;
        ASSERT_TRUE(isNumber(limits, "defaultValue") && isNumber(limits, "min") &&
                    isNumber(limits, "max"))
            << widget.dump();
        ASSERT_TRUE(isNumber(widget, "value")) << widget.dump();
        const double value = widget["value"];
        // With a default of 0.5 and a value of 0.3 the page would show 0.3 while the host holds
        // 0.5, until one of them changes. Checking the limits as well also catches a default
        // outside its own range.
        EXPECT_DOUBLE_EQ(value, limits["defaultValue"].get<double>()) << widget["channel"];
        EXPECT_GE(value, limits["min"].get<double>()) << widget["channel"];
        EXPECT_LE(value, limits["max"].get<double>()) << widget["channel"];
    }
}

// Here the parameter is the product folder itself, so its own name, with other characters turned
// into underscores, is enough to tell the tests apart.
INSTANTIATE_TEST_SUITE_P(ExampleProducts, ProductCsd, testing::ValuesIn(productDirectories()),
                         [](const auto& param) { return testName(param.param, false); });

} // namespace
