#include "VST3PluginComponent.h"

#include "VST3PluginShared.h"

namespace iplug::vst3
{

using namespace detail;

bool PluginComponent::openEditor(PluginView* view, void* parentWindow)
{
    if (mView && mView != view)
        return false; // one editor per instance at a time
    mView = view;
    mPlugin->OpenWindow(parentWindow);
    return true;
}

void PluginComponent::closeEditor(PluginView* view)
{
    if (mView != view)
        return;
    mPlugin->CloseWindow();
    mView = nullptr;
}

void PluginComponent::editorSize(int& width, int& height) const
{
    width = mPlugin->GetEditorWidth();
    height = mPlugin->GetEditorHeight();
}

void PluginComponent::resizeEditor(int width, int height)
{
    mPlugin->SetEditorSize(width, height);
    mPlugin->SetWebViewBounds(0, 0, static_cast<float>(width), static_cast<float>(height), 1.0f);
}

void PluginComponent::setEditorContentScale(float scale)
{
    mPlugin->SetWebViewContentScale(scale);
}

int PluginComponent::webViewDescriptor() const
{
    return mPlugin->GetWebViewEventDescriptor();
}

void PluginComponent::pollWebView()
{
    mPlugin->PollWebView();
}

void PluginComponent::idleFromView()
{
    runIdle();
}

bool PluginComponent::ResizeHostView(int width, int height)
{
    return mView && mView->requestResize(width, height);
}

} // namespace iplug::vst3
