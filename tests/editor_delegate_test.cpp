// The editor window: container and web view on opening, closing, resizing, page load and the
// file-open panel.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FrameworkTestPlugin.h"
#include "IFileChooser.h"
#include "ZorvaneContainerView.h"
#include "webview/RecordingWebViewBackend.h"

using frameworktest::Event;
using frameworktest::TestPlugin;
using ::testing::ElementsAre;

namespace
{

// These tests drive a TestPlugin through its editor's life cycle and through file-open requests,
// then compare what the recorders around it have kept. A ScopedRecordingWebView logs the calls
// that reach the web view and can simulate a page load or a file panel's answer, so no real page
// is needed. The other recorders stand on the plug-in's outer edges: the host's resize callback,
// the editor-open callback and the page's string channel. Where the web view log is used, it is
// declared before the plug-in, so it outlives it and still records the closing done during
// destruction.
struct ResizeRecord : iplug::IHostCallbacks
{
    bool ResizeHostView(int w, int h) override
    {
        // Storing each request as text, such as "800x450", lets one comparison check the sizes,
        // their order and their count.
        sizes.push_back(std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    std::vector<std::string> sizes;
};

// Where the container stood each time onEditorOpen ran.
struct OpenProbe
{
    explicit OpenProbe(TestPlugin& p) : plugin(p)
    {
        // The callback captures this, so the probe must stay at its address and must exist for as
        // long as the editor can be opened.
        plugin.onEditorOpen = [this]
        {
            const ZorvaneContainerView* c = plugin.getContainerView();
            // A missing container and a container without a parent both record nullptr, so this
            // entry alone does not tell them apart.
            parents.push_back(c ? c->getParent() : nullptr);
            hadWebView.push_back(plugin.HasWebView());
        };
    }
    TestPlugin& plugin;
    std::vector<void*> parents;
    std::vector<bool> hadWebView;
};

TEST(EditorDelegate, StartsClosedWithAnOpaqueViewAndEmptySlots)
{
    TestPlugin plugin;
    EXPECT_TRUE(plugin.IsOpaque());
    EXPECT_EQ(plugin.maxScriptLength, 1024);
    // Other tests open and close the editor without filling these slots, so an empty slot has to
    // be skipped rather than called.
    EXPECT_FALSE(plugin.onEditorOpen);
    EXPECT_FALSE(plugin.onEditorClose);
    EXPECT_FALSE(plugin.onContentLoaded);
    EXPECT_EQ(plugin.getContainerView(), nullptr);
    EXPECT_EQ(plugin.getSelectedFilePath(), "");
}

TEST(EditorDelegate, OpeningRunsOnEditorOpenTwiceFirstBeforeTheContainerIsPlaced)
{
    iplug::ScopedRecordingWebView log;
    TestPlugin plugin;
    OpenProbe probe(plugin);
    int parent = 0;
    void* view = plugin.OpenWindow(&parent);

    const ZorvaneContainerView* container = plugin.getContainerView();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(view, container);
    EXPECT_EQ(container->getParent(), &parent);
    EXPECT_EQ(container->mDelegate, &plugin);
    // The first run comes from the web view's ready event, when the container has no parent yet;
    // the second comes once it sits in the host's window. Code in onEditorOpen must therefore cope
    // with running twice and with a null parent.
    EXPECT_THAT(probe.parents, ElementsAre(nullptr, &parent));
    EXPECT_THAT(probe.hadWebView, ElementsAre(true, true));

    // The web view fills the container at the editor size, zoom 1, without developer tools.
    EXPECT_EQ(container->getFrame().width, 600);
    EXPECT_EQ(container->getFrame().height, 600);
    EXPECT_NE(container->getWebView(), nullptr);
    EXPECT_EQ(log->lastParent, container);
    EXPECT_EQ(log->openBounds.x, 0);
    EXPECT_EQ(log->openBounds.w, 600);
    EXPECT_EQ(log->openBounds.h, 600);
    EXPECT_EQ(log->openBounds.scale, 1.0f);
    EXPECT_FALSE(log->devToolsEnabled);
}

TEST(EditorDelegate, OpeningWithoutParentOrWebViewStillReturnsTheContainer)
{
    TestPlugin plugin;
    OpenProbe probe(plugin);
    void* view = plugin.OpenWindow(nullptr); // no backend installed
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(plugin.getContainerView()->getParent(), nullptr);
    EXPECT_EQ(plugin.getContainerView()->getWebView(), nullptr);
    EXPECT_THAT(probe.hadWebView, ElementsAre(false)); // no ready event without a view
}

TEST(EditorDelegate, ClosingClosesTheWebViewThenRunsOnEditorCloseAndKeepsTheContainer)
{
    iplug::ScopedRecordingWebView log;
    TestPlugin plugin;
    std::vector<bool> webViewAtClose;
    // The state is sampled inside the callback, because checking after CloseWindow returns would
    // not show which of the two steps came first.
    plugin.onEditorClose = [&] { webViewAtClose.push_back(plugin.HasWebView()); };
    plugin.OpenWindow(nullptr);
    plugin.CloseWindow();
    EXPECT_THAT(webViewAtClose, ElementsAre(false));
    EXPECT_EQ(log->closeCount, 1);
    EXPECT_NE(plugin.getContainerView(), nullptr);
}

TEST(EditorDelegate, ResizeSizesContainerAndViewAndAsksTheHostOnce)
{
    iplug::ScopedRecordingWebView log;
    TestPlugin plugin;
    ResizeRecord host;
    plugin.SetHostCallbacks(&host);
    plugin.OpenWindow(nullptr);
    plugin.Resize(800, 450);
    // The repeated size still reaches the web view, giving two entries in log->bounds, but must
    // not reach the host again, so host.sizes holds a single entry. The size used on opening is
    // kept apart in openBounds and does not count here.
    plugin.Resize(800, 450);

    EXPECT_EQ(plugin.getContainerView()->getFrame().width, 800);
    EXPECT_EQ(plugin.getContainerView()->getFrame().height, 450);
    ASSERT_EQ(log->bounds.size(), 2u);
    EXPECT_EQ(log->bounds[1].w, 800);
    EXPECT_EQ(log->bounds[1].h, 450);
    EXPECT_EQ(log->bounds[1].scale, 1.0f);
    EXPECT_THAT(host.sizes, ElementsAre("800x450"));
}

TEST(EditorDelegate, ReopeningBuildsAFreshContainerAndViewAtTheLastSize)
{
    iplug::ScopedRecordingWebView log;
    TestPlugin plugin;
    plugin.OpenWindow(nullptr);
    plugin.Resize(800, 450);
    plugin.CloseWindow();
    // Closing keeps the container, so its address can be taken here. It is only compared
    // afterwards, never read through, since reopening replaces the container.
    const void* first = plugin.getContainerView();
    plugin.OpenWindow(nullptr);
    EXPECT_NE(plugin.getContainerView(), first);
    EXPECT_EQ(plugin.getContainerView()->getFrame().width, 800);
    EXPECT_EQ(log->openCount, 2);
    // openBounds describes the latest opening, so 800 by 450 shows that the second view started at
    // the resized size and not at the initial 600 by 600.
    EXPECT_EQ(log->openBounds.w, 800);
    EXPECT_EQ(log->openBounds.h, 450);
}

TEST(EditorDelegate, PageLoadSendsEveryParameterBeforeOnContentLoaded)
{
    iplug::ScopedRecordingWebView log;
    TestPlugin plugin;
    // The marker goes into the same list as the parameter events, which makes their relative order
    // testable; -1 is no parameter's index.
    plugin.onContentLoaded = [&] { plugin.events.push_back({"contentLoaded", -1, 0}); };
    plugin.OpenWindow(nullptr);
    plugin.LoadURL("http://127.0.0.1:1/index.html");
    plugin.GetParam(frameworktest::kGain)->Set(0.25); // pow curve 2: normalised 0.5
    plugin.GetParam(frameworktest::kMode)->Set(3);
    log->SimulatePageLoaded();
    EXPECT_THAT(plugin.events,
                ElementsAre(Event{"delegate", 0, 0.5}, Event{"delegate", 1, 0.75},
                            Event{"delegate", 2, plugin.GetParam(2)->GetNormalized()},
                            Event{"contentLoaded", -1, 0}));
}

TEST(EditorDelegate, DestroyingWithTheEditorOpenClosesTheWebView)
{
    iplug::ScopedRecordingWebView log;
    {
        // The inner scope destroys the plug-in without a CloseWindow call, so the one close
        // counted below can only come from destruction.
        TestPlugin plugin;
        plugin.OpenWindow(nullptr);
    }
    EXPECT_EQ(log->closeCount, 1);
    EXPECT_FALSE(log->IsOpen());
}

// What the page's string channel receives from the panels.
struct ChannelRecord
{
    explicit ChannelRecord(TestPlugin& plugin)
    {
        plugin.onStringChannelData = [this](const std::string& channel, const std::string& text)
        { received.push_back(channel + "=" + text); };
    }
    std::vector<std::string> received;
};

class FileBrowser : public ::testing::Test
{
protected:
    // The chooser is set for the whole process, so it is removed even after a failed assertion;
    // otherwise the next test would get its answers instead of the editor's panel.
    void TearDown() override { iplug::IFileChooser::SetFileChooser(nullptr); }
    TestPlugin plugin;
    // This must stay below plugin, as members are built in declaration order and the recorder
    // installs its callback on it.
    ChannelRecord channel{plugin};
};

TEST_F(FileBrowser, AChooserInstalledForTheProcessAnswersAtOnce)
{
    auto chooser = std::make_shared<iplug::ScriptedFileChooser>();
    iplug::IFileChooser::SetFileChooser(chooser);
    // The scripted answers are used up in order: the first request gets the path, the second the
    // cancellation.
    chooser->AddChoice("/home/user/Samples");
    chooser->AddCancel();
    iplug::FileChooserOptions folder;
    folder.chooseFiles = false;
    folder.chooseDirectories = true;
    folder.title = "Samples";
    EXPECT_TRUE(plugin.OpenFileBrowser("folder", folder));
    EXPECT_EQ(plugin.getSelectedFilePath(), "/home/user/Samples");
    // The result tells whether the request was taken, not whether something was chosen. Cancelling
    // still returns true, clears the earlier path and sends an empty text to the channel.
    EXPECT_TRUE(plugin.OpenFileBrowser("folder", folder));
    EXPECT_EQ(plugin.getSelectedFilePath(), "");
    EXPECT_THAT(channel.received, ElementsAre("folder=/home/user/Samples", "folder="));

    ASSERT_EQ(chooser->Requests().size(), 2u);
    const iplug::FileChooserOptions& asked = chooser->Requests()[0];
    EXPECT_FALSE(asked.chooseFiles);
    EXPECT_TRUE(asked.chooseDirectories);
    EXPECT_EQ(asked.title, "Samples");
    EXPECT_TRUE(asked.whileWaiting) << "a modal chooser must keep the idle running";
}

TEST_F(FileBrowser, TheEditorsPanelAnswersLaterAndWithoutAnEditorTheRequestIsRefused)
{
    iplug::ScopedRecordingWebView web;
    iplug::FileChooserOptions wav;
    wav.fileTypes = {"*.wav"};

    ::testing::internal::CaptureStdout();
    // The backend is already installed here, so it is the editor not being open that causes the
    // refusal.
    EXPECT_FALSE(plugin.OpenFileBrowser("sample", wav));
    const std::string refused = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("File panel for channel \"sample\" refused: no editor is open"),
              std::string::npos)
        << refused;
    EXPECT_TRUE(channel.received.empty());

    int parent = 0;
    plugin.OpenWindow(&parent);
    EXPECT_TRUE(plugin.OpenFileBrowser("sample", wav));
    ASSERT_EQ(web->filePanels.size(), 1u);
    EXPECT_EQ(web->filePanels[0].options.fileTypes, std::vector<std::string>{"*.wav"});
    EXPECT_TRUE(channel.received.empty()) << "nothing before the user answers";
    ASSERT_TRUE(web->SimulateFileChosen(web->filePanels[0].id, "/tmp/a.wav"));
    EXPECT_THAT(channel.received, ElementsAre("sample=/tmp/a.wav"));
    // Each request is answered once; an answer for a request unknown changes nothing.
    ASSERT_TRUE(web->SimulateFileChosen(web->filePanels[0].id, "/tmp/b.wav"));
    EXPECT_THAT(channel.received, ElementsAre("sample=/tmp/a.wav"));

    EXPECT_TRUE(plugin.OpenFileBrowser("sample", wav));
    ASSERT_EQ(web->filePanels.size(), 2u);
    // A cancelled panel is reported as empty text, so the page learns that its request has ended.
    ASSERT_TRUE(web->SimulateFileChosen(web->filePanels[1].id, std::nullopt));
    EXPECT_THAT(channel.received, ElementsAre("sample=/tmp/a.wav", "sample="));

    // A panel still open when the editor closes answers nobody.
    EXPECT_TRUE(plugin.OpenFileBrowser("sample", wav));
    // The id is copied before closing so that the old request can be answered through the reopened
    // view. The count then stays at two: the chosen file and the cancellation.
    const long open = web->filePanels.back().id;
    plugin.CloseWindow();
    plugin.OpenWindow(&parent);
    ASSERT_TRUE(web->SimulateFileChosen(open, "/tmp/late.wav"));
    EXPECT_EQ(channel.received.size(), 2u);

    // A view that shows no panels (the preview's browser page, for one) refuses too.
    web->showsFilePanels = false;
    // The editor is open at this point, so the refusal comes from the view's lack of panels and
    // not from a missing editor.
    EXPECT_FALSE(plugin.OpenFileBrowser("sample", wav));
    plugin.CloseWindow();
}

} // namespace
