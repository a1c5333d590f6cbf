#pragma once
// The view the editor places into the host's parent view; it holds the web view. On Linux the
// host's parent is an X11 window: placing the container shows the web view inside it.

class ZorvaneEditorDelegate;

class ZorvaneContainerView
{
public:
    struct Frame
    {
        float x = 0, y = 0, width = 0, height = 0;
    };

    // Sized to the delegate's editor size; creates the web view inside it.
    explicit ZorvaneContainerView(ZorvaneEditorDelegate* delegate);
    ZorvaneContainerView(const ZorvaneContainerView&) = delete;
    ZorvaneContainerView& operator=(const ZorvaneContainerView&) = delete;

    void setFrame(const Frame& newFrame) { frame = newFrame; }
    const Frame& getFrame() const { return frame; }
    void addToParent(void* parentView);
    void* getParent() const { return parent; }
    // The web view's platform view, null when none was created.
    void* getWebView() const { return webView; }

    ZorvaneEditorDelegate* const mDelegate; // not owned

private:
    Frame frame;
    void* parent = nullptr;
    void* webView = nullptr;
};
