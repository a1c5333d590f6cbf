#include "ZorvaneEditorDelegate.h"

#include "IFileChooser.h"
#include "ZorvaneContainerView.h"
#include "ZorvaneLog.h"

ZorvaneEditorDelegate::ZorvaneEditorDelegate(int nParams)
    : iplug::IEditorDelegate(nParams), iplug::IWebView(true)
{
}

ZorvaneEditorDelegate::~ZorvaneEditorDelegate()
{
    // onEditorClose is not run here: its handler belongs to the derived plug-in object, which
    // is already gone by the time this base is destroyed.
    CloseWebView();
    containerView.reset();
}

void* ZorvaneEditorDelegate::OpenWindow(void* pParent)
{
    // Creating the container creates the web view, whose ready event runs onEditorOpen.
    auto container = std::make_unique<ZorvaneContainerView>(this);
    containerView = std::move(container);
    if (pParent)
        containerView->addToParent(pParent);
    if (onEditorOpen)
        onEditorOpen();
    return containerView.get();
}

void ZorvaneEditorDelegate::CloseWindow()
{
    CloseWebView();
    if (onEditorClose)
        onEditorClose();
}

void ZorvaneEditorDelegate::Resize(int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (containerView)
        containerView->setFrame(ZorvaneContainerView::Frame{0, 0, w, h});
    SetWebViewBounds(0, 0, w, h, 1.0f);
    EditorResizeFromUI(width, height, true);
}

bool ZorvaneEditorDelegate::OpenFileBrowser(const std::string& channel,
                                            const iplug::FileChooserOptions& options)
{
    const auto answer = [this, channel](const std::optional<std::string>& chosen)
    {
        selectedFilePath = chosen ? *chosen : std::string();
        if (onStringChannelData)
            onStringChannelData(channel, selectedFilePath);
    };
    iplug::FileChooserOptions asked = options;
    if (asked.startFolder.empty())
        asked.startFolder = filePanelFolder;
    if (iplug::IFileChooser::GetFileChooser())
    {
        iplug::FileChooserOptions modal = asked;
        // A modal chooser keeps the plug-in's idle running from inside its wait, as the main
        // run loop would keep serving the idle timer.
        modal.whileWaiting = [this] { RunIdleWhileModal(); };
        answer(iplug::IFileChooser::Choose(modal));
        return true;
    }
    if (ChooseFileForPage(asked, answer))
        return true;
    zorvane::LogInfo() << "File panel for channel \"" << channel
                       << "\" refused: no editor is open to show it";
    return false;
}

void ZorvaneEditorDelegate::OnWebViewReady()
{
    if (onEditorOpen)
        onEditorOpen();
}

void ZorvaneEditorDelegate::OnWebContentLoaded()
{
    OnUIOpen();
    if (onContentLoaded)
        onContentLoaded();
}
