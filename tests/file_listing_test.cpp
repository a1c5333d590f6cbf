/*
 * Lists files by type below a product's directory and feeds such listings into a widget's
 * "populate" entry. The fixture writes a small tree of samples, and the tests compare what
 * File::getFilesOfType returns with canonical paths built from the same root. The later tests go
 * through Parser::updateJson, which stores the listing in the widget's "items" and reports trouble
 * on standard output, where the fixture captures it. Tests may add links and files of their own,
 * since each one starts from a newly built fixture.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using testing::UnorderedElementsAreArray;

class FileListing : public testing::Test
{
protected:
    FileListing()
    {
        // Ten files lie below samples and one outside it. They are written out of order, and the
        // names cover a negative number, one too large for 32 bits, a subdirectory and an
        // extension in mid-name.
        for (const char* name :
             {"samples/10.wav", "samples/2.wav", "samples/notes.txt", "samples/0.wav",
              "samples/b.wav", "samples/c.wav", "samples/-3.wav", "samples/99999999999.wav",
              "samples/sub/1.aif", "samples/loop.wav.txt", "other/x.wav"})
            product.writeFile(name, "data");
        // Must follow the writes, because fs::canonical throws for a path that does not exist.
        // Resolving links here makes the expected paths match the resolved ones a listing returns.
        samples = fs::canonical(product.productDir() + "/samples").string();
    }

    std::vector<std::string> under(const std::vector<std::string>& names) const
    {
        std::vector<std::string> paths;
        for (const auto& name : names)
            paths.push_back(samples + "/" + name);
        return paths;
    }

    // Merges a "populate" (and whatever else incoming holds); returns the standard output.
    std::string populate(json& widget, const std::string& incoming)
    {
        // The capture spans just the parse and the merge, so an empty result means that the parser
        // reported nothing.
        testing::internal::CaptureStdout();
        Parser::updateJson(widget, json::parse(incoming), 0);
        return testing::internal::GetCapturedStdout();
    }

    zorvane_test::ScopedProduct product;
    std::string samples;
};

// Numbers compare by value, so 2 comes before 10, and by stem alone, so sub/1.aif falls between 0
// and 2 despite its directory. Stems that are not numbers follow in text order. loop.wav.txt is
// listed because ".wav" occurs inside its name.
TEST_F(FileListing, NumberedStemsByNumberTheRestByText)
{
    EXPECT_EQ(File::getFilesOfType("samples", "*.wav;*.aif"),
              under({"-3.wav", "0.wav", "sub/1.aif", "2.wav", "10.wav", "99999999999.wav", "b.wav",
                     "c.wav", "loop.wav.txt"}));
}

// The first character of a token is dropped whatever it is, and the rest is searched for in the
// file name: "xnotes" looks for "notes" and finds notes.txt. The search is case-sensitive, and a
// semicolon at the very end adds no token.
TEST_F(FileListing, TokensMatchByContainmentWithoutTheirFirstCharacter)
{
    struct Case
    {
        std::string types;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.txt", {"loop.wav.txt", "notes.txt"}},
        {".txt", {"loop.wav.txt", "notes.txt"}},
        {"xnotes", {"notes.txt"}},
        {"*.aif;*.txt", {"sub/1.aif", "loop.wav.txt", "notes.txt"}},
        {"*.aif;", {"sub/1.aif"}},
        {"*.AIF", {}},
        {"", {}},
    };
    // Compared without order, since these cases are about which files match.
    for (const auto& c : cases)
        EXPECT_THAT(File::getFilesOfType("samples", c.types),
                    UnorderedElementsAreArray(under(c.names)))
            << c.types;
    // With its one character dropped the token is empty text, which every name contains, so all
    // ten files below samples match.
    EXPECT_EQ(File::getFilesOfType("samples", "*").size(), 10u);
}

// Trailing backslashes, dot segments, an absolute path and a linked directory all lead to the same
// canonical result.
TEST_F(FileListing, DirectoryIsResolvedBelowTheCsdDirectory)
{
    const std::vector<std::string> aif = under({"sub/1.aif"});
    EXPECT_EQ(File::getFilesOfType("samples\\\\", "*.aif"), aif);
    EXPECT_EQ(File::getFilesOfType("other/../samples/./", "*.aif"), aif);
    EXPECT_EQ(File::getFilesOfType(product.productDir() + "/samples", "*.aif"), aif);
    // The expected path names the link's target, not the link.
    fs::create_directory_symlink(product.productDir() + "/samples", product.productDir() + "/link");
    EXPECT_EQ(File::getFilesOfType("link", "*.aif"), aif);
}

TEST_F(FileListing, LinksToFilesCountLinksToDirectoriesAreNotFollowed)
{
    // The link is matched and listed by its own name, linked.mp3, and not by that of its target,
    // x.wav.
    fs::create_symlink(product.productDir() + "/other/x.wav", samples + "/linked.mp3");
    fs::create_directory_symlink(product.productDir() + "/other", samples + "/sub/other");
    EXPECT_EQ(File::getFilesOfType("samples", "*.mp3"), under({"linked.mp3"}));
    // The token searches for "x.wav". That file could be reached only by following sub/other, so
    // an empty list shows that the walk stayed out of it.
    EXPECT_EQ(File::getFilesOfType("samples", "_x.wav"), std::vector<std::string>{});
}

TEST_F(FileListing, UnlistableInputThrowsForTheCallerToReport)
{
    EXPECT_THROW(File::getFilesOfType("missing", "*.wav"), std::exception);
    EXPECT_THROW(File::getFilesOfType("samples/2.wav", "*.wav"), std::exception);
    // An empty token between or before semicolons throws, whereas "*.aif;" above is accepted.
    EXPECT_THROW(File::getFilesOfType("samples", "*.wav;;*.aif"), std::exception);
    EXPECT_THROW(File::getFilesOfType("samples", ";*.wav"), std::exception);
}

TEST_F(FileListing, PathologicalNamesStillListEveryFileOnce)
{
    // These stems do not order consistently ("01" equals "1" by number, "0a" lies between
    // them by text); the listing must still hold each file once.
    std::vector<std::string> names;
    // Nine stems in four directories make 36 files, enough for a sort to meet the inconsistent
    // order many times.
    for (const char* stem : {"01", "0a", "1", "+4", "2", "3", "1000000000000", "9", "10"})
        for (int copy = 0; copy < 4; ++copy)
        {
            std::string name = "odd/" + std::to_string(copy) + "/" + stem + ".wav";
            product.writeFile(name, "");
            // substr(3) drops the leading "odd", which the canonical root already contains. The
            // root is resolved after the write because the directory must exist by then.
            names.push_back(fs::canonical(product.productDir() + "/odd").string() + name.substr(3));
        }
    EXPECT_THAT(File::getFilesOfType("odd", "*.wav"), UnorderedElementsAreArray(names));
}

// nlohmann::json keeps object keys sorted, so "populate" comes after "channelType" and "items" and
// its results replace theirs.
TEST_F(FileListing, PopulateFillsItemsAndOverridesItemsAndChannelType)
{
    json widget = json::parse(R"({"type": "comboBox", "channelType": "number", "items": "x",
                                  "min": 0, "max": 0})");
    EXPECT_EQ(populate(widget, R"({"channelType": "number", "items": ["a", "b"],
                                   "populate": {"directory": "samples", "fileType": "*.aif\\",
                                                "extra": 1}})"),
              "");
    // The stored entry drops "extra" but keeps the trailing backslash of the file type, which did
    // not stop the listing from finding sub/1.aif.
    EXPECT_EQ(widget["populate"],
              json::parse(R"({"directory": "samples", "fileType": "*.aif\\"})"));
    EXPECT_EQ(widget["channelType"], "string");
    EXPECT_EQ(widget["items"], samples + "/sub/1.aif");
    EXPECT_EQ(widget["max"], 1); // from "items"; populate leaves min and max alone

    EXPECT_EQ(populate(widget, R"({"populate": {"directory": "samples", "fileType": "*.wav"}})"),
              "");
    EXPECT_EQ(widget["items"], samples + "/-3.wav, " + samples + "/0.wav, " + samples + "/2.wav, " +
                                   samples + "/10.wav, " + samples + "/99999999999.wav, " +
                                   samples + "/b.wav, " + samples + "/c.wav, " + samples +
                                   "/loop.wav.txt");

    // A listing that succeeds with no match clears the items, unlike one that fails, which leaves
    // them alone.
    EXPECT_EQ(populate(widget, R"({"populate": {"directory": "samples", "fileType": "*.none"}})"),
              "");
    EXPECT_EQ(widget["items"], "");
}

TEST_F(FileListing, PopulateThatCannotBeListedIsReportedAndLeavesItems)
{
    struct Case
    {
        std::string name;
        std::string populate;
        std::string populateAfter; // the widget's "populate" afterwards
        std::string record;        // "" for none
    };
    // The first three entries are refused before anything is stored, the first of them silently.
    // The last two have both texts, so "populate" is already stored in the widget when the listing
    // fails.
    const Case cases[] = {
        {"not an object", R"("samples")", "null", ""},
        {"no fileType", R"({"directory": "samples"})", "null", "\"populate\" needs the texts"},
        {"directory not a string", R"({"directory": 1, "fileType": "*.wav"})", "null",
         "\"populate\" needs the texts"},
        {"missing directory", R"({"directory": "nowhere", "fileType": "*.wav"})",
         R"({"directory": "nowhere", "fileType": "*.wav"})", "\"populate\" cannot list"},
        {"empty token", R"({"directory": "samples", "fileType": "*.wav;;*.aif"})",
         R"({"directory": "samples", "fileType": "*.wav;;*.aif"})", "\"populate\" cannot list"},
    };
    for (const auto& c : cases)
    {
        json widget = json::parse(R"({"type": "comboBox", "channelType": "number",
                                      "items": "keep"})");
        std::string out = populate(widget, R"({"populate": )" + c.populate + R"(, "value": 1})");
        EXPECT_EQ(widget["items"], "keep") << c.name;
        EXPECT_EQ(widget["channelType"], "number") << c.name;
        EXPECT_EQ(widget["value"], 1) << c.name; // the merge goes on with the next keys
        // An absent key reads as null here, which is what "null" in the table stands for.
        EXPECT_EQ(widget.value("populate", json()), json::parse(c.populateAfter)) << c.name;
        // No message means no output at all, not even the prefix, so this case needs an exact
        // comparison.
        if (c.record.empty())
            EXPECT_EQ(out, "") << c.name;
        else
            EXPECT_THAT(out, StartsWith("Zorvane INFO: " + c.record)) << c.name;
    }
}

// The widget's "populate" is a text, so keys cannot be set in it. The library's exception is
// caught within updateJson and printed, and the widget keeps its old values.
TEST_F(FileListing, PopulateOntoANonObjectIsAJsonError)
{
    json widget = json::parse(R"({"type": "comboBox", "populate": "old", "items": "keep"})");
    std::string out =
        populate(widget, R"({"populate": {"directory": "samples", "fileType": "*.wav"}})");
    EXPECT_THAT(out, StartsWith("Zorvane INFO: JSON exception: "));
    EXPECT_EQ(widget["populate"], "old");
    EXPECT_EQ(widget["items"], "keep");
}

} // namespace
