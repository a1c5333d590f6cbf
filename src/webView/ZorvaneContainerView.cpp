/*
 * Creates the web view at the editor's size as soon as the container is constructed, and embeds it
 * later, once the host's parent view is known.
 */
#include "ZorvaneContainerView.h"

#include "ZorvaneEditorDelegate.h"

ZorvaneContainerView::ZorvaneContainerView(ZorvaneEditorDelegate* delegate) : mDelegate(delegate)
{
    const auto width = static_cast<float>(mDelegate->GetEditorWidth());
    const auto height = static_cast<float>(mDelegate->GetEditorHeight());
    frame = Frame{0, 0, width, height};
    webView = mDelegate->OpenWebView(this, 0, 0, width, height, 1.0f, false);
}

void ZorvaneContainerView::addToParent(void* parentView)
{
    parent = parentView;
    mDelegate->EmbedWebView(parentView);
}
