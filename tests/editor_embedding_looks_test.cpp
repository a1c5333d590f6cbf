// How the pages look: every example product and every template `zorvane new` makes, opened in a
// host's window on a private X server at content scale 1 and 2, as a user sees them. Each
// picture is kept in the test output folder and compared with the reference kept in
// tests/references/pages within a tolerance (the edges of text and curves may move by a shade
// from one machine to the next; a widget drawn differently does not pass). With
// ZORVANE_UPDATE_PAGE_REFERENCES=1 the pictures become the references instead.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "PngReader.h"
#include "PngWriter.h"
#include "ScopedProduct.h"
#include "ToolRun.h"
#include "VST3Host.h"
#include "XvfbServer.h"
#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace vst3host;

namespace
{

constexpr Rgb kBackground = Rgb::hex(0xFF00FF);
// Only keep a page that never draws from hanging the test; a loaded machine is waited for.
constexpr int kPageDeadlineMs = 120000;
// A pixel differs when one of its channels is further than this from the reference's.
constexpr int kChannelTolerance = 48;
// The picture is compared tile by tile: the edges of text and curves may move a little
// anywhere, but a widget drawn otherwise (a caption missing, a curve moved) changes many of
// the pixels of the tiles it covers.
constexpr int kTile = 16;
constexpr double kDifferingShareOfATile = 0.08;

const fs::path kReferences = fs::path(ZORVANE_SOURCE_DIR) / "tests" / "references" / "pages";

fs::path outputFolder()
{
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots" / "pages";
    fs::create_directories(folder);
    return folder;
}

// The largest share of differing pixels in one tile of the picture; 1 when the sizes differ.
double worstTile(const RgbImage& picture, const RgbImage& reference, PixelRect& where)
{
    if (picture.width != reference.width || picture.height != reference.height)
        return 1.0;
    double worst = 0.0;
    for (int top = 0; top < picture.height; top += kTile)
        for (int left = 0; left < picture.width; left += kTile)
        {
            const int width = std::min(kTile, picture.width - left);
            const int height = std::min(kTile, picture.height - top);
            int differing = 0;
            for (int y = top; y < top + height; ++y)
                for (int x = left; x < left + width; ++x)
                {
                    const Rgb a = picture.at(x, y);
                    const Rgb b = reference.at(x, y);
                    if (std::abs(a.r - b.r) > kChannelTolerance ||
                        std::abs(a.g - b.g) > kChannelTolerance ||
                        std::abs(a.b - b.b) > kChannelTolerance)
                        ++differing;
                }
            const double share = static_cast<double>(differing) / (width * height);
            if (share > worst)
            {
                worst = share;
                where = {left, top, width, height};
            }
        }
    return worst;
}

struct Page
{
    std::string name;
    fs::path folder; // the product folder
};

class PageLooks : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<XvfbServer>(1600, 1000); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "runs in the plain build";
#endif
        if (!xServer->ok())
            GTEST_SKIP() << "no X server: " << xServer->reason();
        setenv("DISPLAY", xServer->display().c_str(), 1);
    }

    // The product's editor at scale, once drawn and unchanged for a while.
    // With a reference, the picture is taken once the editor has its size: a page sizes the
    // editor to its form once it has loaded, which a loaded machine may do late.
    RgbImage pictureOf(const Page& page, const std::string& home, float scale,
                       const RgbImage* reference = nullptr)
    {
        zorvane::Install::Request request;
        request.name = page.name;
        request.modulePath = ZORVANE_MODULE;
        request.productDir = page.folder.string();
        request.home = home;
        request.force = true;
        const auto installed = zorvane::Install::installProduct(request);
        EXPECT_TRUE(installed.ok) << installed.message;
        if (!installed.ok)
            return {};
        LoadedModule module(installed.bundlePath + "/Contents/" +
                            zorvane::Install::bundleArchitecture() + "/" + page.name + ".so");
        EXPECT_TRUE(module.ok()) << module.error();
        if (!module.ok())
            return {};
        v::PClassInfo info{};
        module.factory->getClassInfo(0, &info);
        PlainContext context;
        Instance instance(module.factory, info.cid);
        EXPECT_TRUE(instance.ok() && instance.start(&context, 48000, 256, v::kSample32));

        EditorWindow::Options options;
        options.display = xServer->display();
        options.background = kBackground;
        EditorWindow window(loop, options);
        EXPECT_TRUE(window.ok()) << window.reason();
        v::IPlugView* view = instance.controller->createView("editor");
        EXPECT_NE(view, nullptr);
        if (!view || !window.ok())
            return {};
        EXPECT_TRUE(window.attach(view));
        if (scale != 1.0f)
        {
            v::IPlugViewContentScaleSupport* scaling = nullptr;
            EXPECT_EQ(view->queryInterface(v::IPlugViewContentScaleSupport::iid.bytes,
                                           reinterpret_cast<void**>(&scaling)),
                      v::kResultOk);
            if (scaling)
            {
                scaling->setContentScaleFactor(scale);
                scaling->release();
            }
        }
        RgbImage previous;
        RgbImage shot;
        const bool settled = loop.runUntil(
            [&]
            {
                // The page may size the editor to its form once it has loaded.
                if (!window.capture(shot) || fractionOf(shot, shot.bounds(), kBackground, 8) > 0.0)
                    return false;
                if (reference && reference->width > 0 &&
                    (shot.width != reference->width || shot.height != reference->height))
                    return false;
                const bool same = shot == previous;
                previous = shot;
                if (!same)
                    loop.runFor(400); // a page still drawing changes within this
                return same;
            },
            kPageDeadlineMs);
        EXPECT_TRUE(settled) << page.name << " at scale " << scale
                             << " did not settle on a drawn page";
        window.detach();
        view->release();
        instance.stop();
        return settled ? shot : RgbImage{};
    }

    void compare(const std::string& name, const RgbImage& picture)
    {
        ASSERT_GT(picture.width, 0) << name;
        const fs::path kept = outputFolder() / (name + ".png");
        ASSERT_TRUE(writePng(picture, kept.string())) << kept;
        const fs::path reference = kReferences / (name + ".png");
        const char* update = std::getenv("ZORVANE_UPDATE_PAGE_REFERENCES");
        if (update && std::string(update) == "1")
        {
            fs::create_directories(kReferences);
            ASSERT_TRUE(writePng(picture, reference.string())) << reference;
            return;
        }
        RgbImage expected;
        const Outcome read = readPng(reference.string(), expected);
        ASSERT_TRUE(read) << read.reason
                          << " (ZORVANE_UPDATE_PAGE_REFERENCES=1 makes the references)";
        EXPECT_EQ(picture.width, expected.width) << name;
        EXPECT_EQ(picture.height, expected.height) << name;
        PixelRect where;
        EXPECT_LE(worstTile(picture, expected, where), kDifferingShareOfATile)
            << name << " looks other than " << reference << " around (" << where.x << ", "
            << where.y << "); it is kept as " << kept;
    }

    static inline std::unique_ptr<XvfbServer> xServer;
    EventLoop loop;
};

TEST_F(PageLooks, EveryExampleAndTemplatePageAtScaleOneAndTwo)
{
    zorvane_test::ScopedProduct home("Looks");
    const fs::path made = fs::path(home.home()) / "made";
    fs::create_directories(made);
    std::vector<Page> pages = {
        {"Tremolo", fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo"},
        {"LoopPlayer", fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer"},
    };
    for (const char* kind : {"effect", "instrument", "player"})
    {
        std::string name = std::string("Template") + kind;
        name[8] = static_cast<char>(std::toupper(name[8]));
        const auto run = zorvane_test::runTool("new " + name + " --template " + kind + " --in " +
                                                   zorvane_test::shellQuoted(made.string()),
                                               made, {{"HOME", home.home()}});
        ASSERT_EQ(run.status, 0) << run.err;
        pages.push_back({name, made / name});
    }
    for (const auto& page : pages)
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(page.name + " at scale " + std::to_string(scale));
            const std::string name =
                page.name + "@" + std::to_string(static_cast<int>(scale)) + "x";
            RgbImage reference;
            const char* update = std::getenv("ZORVANE_UPDATE_PAGE_REFERENCES");
            if (!(update && std::string(update) == "1"))
                readPng((kReferences / (name + ".png")).string(), reference);
            compare(name, pictureOf(page, home.home(), scale, &reference));
        }
}

} // namespace
