/*
 * Ties the plug-in's window to the one attached view. openEditor records the view and closeEditor
 * forgets it; in between, ResizeHostView can pass size requests from the plug-in back to it. Calls
 * coming from the view take the main-side lock.
 */
#include "VST3PluginComponent.h"

#include "VST3PluginShared.h"

namespace iplug::vst3
{

using namespace detail;

bool PluginComponent::openEditor(PluginView* view, void* parentWindow)
{
    MainSideLock lock(*this);
    if (mView && mView != view)
        return false; // one editor per instance at a time
    // Set before the window opens, so a resize requested while opening already finds the view.
    mView = view;
    mPlugin->OpenWindow(parentWindow);
    return true;
}

void PluginComponent::closeEditor(PluginView* view)
{
    MainSideLock lock(*this);
    // A view that openEditor refused must not close the attached view's window.
    if (mView != view)
        return;
    mPlugin->CloseWindow();
    // A page closed during a drag never sends its release: the host still gets the end.
    mPlugin->EndAllParamGesturesFromUI();
    mView = nullptr;
}

void PluginComponent::editorSize(int& width, int& height) const
{
    MainSideLock lock(*this);
    width = mPlugin->GetEditorWidth();
    height = mPlugin->GetEditorHeight();
}

void PluginComponent::resizeEditor(int width, int height)
{
    MainSideLock lock(*this);
    mPlugin->SetEditorSize(width, height);
    mPlugin->SetWebViewBounds(0, 0, static_cast<float>(width), static_cast<float>(height), 1.0f);
}

void PluginComponent::setEditorContentScale(float scale)
{
    MainSideLock lock(*this);
    mPlugin->SetWebViewContentScale(scale);
}

int PluginComponent::webViewDescriptor() const
{
    MainSideLock lock(*this);
    return mPlugin->GetWebViewEventDescriptor();
}

void PluginComponent::pollWebView()
{
    MainSideLock lock(*this);
    mPlugin->PollWebView();
}

void PluginComponent::idleFromView()
{
    {
        // The scope ends the lock before the host is told, as its handler may call back in.
        MainSideLock lock(*this);
        runIdle();
    }
    tellHostValuesChanged();
}

bool PluginComponent::ResizeHostView(int width, int height)
{
    return mView && mView->requestResize(width, height);
}

} // namespace iplug::vst3
