#include "ZorvaneEditorDelegate.h"

#include "IFileChooser.h"
#include "ZorvaneContainerView.h"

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

void ZorvaneEditorDelegate::OpenFileBrowser()
{
    iplug::FileChooserOptions options;
    options.chooseFiles = true;
    options.chooseDirectories = true;
    options.allowMultiple = false;
    // The panel is modal: the plug-in's idle keeps running from inside the wait, as the main
    // run loop would keep serving the idle timer.
    options.whileWaiting = [this] { RunIdleWhileModal(); };
    const std::optional<std::string> chosen = iplug::IFileChooser::Choose(options);
    selectedFilePath = chosen ? *chosen : std::string();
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
