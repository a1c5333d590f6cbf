#pragma once
// The editor delegate: owns the window side of the editor (container view, web view size,
// file-open panel) and hands page events to callback slots that the plug-in object fills.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "IEditorDelegate.h"
#include "IWebView.h"

class ZorvaneContainerView;

class ZorvaneEditorDelegate : public iplug::IEditorDelegate, public iplug::IWebView
{
public:
    explicit ZorvaneEditorDelegate(int nParams);
    ~ZorvaneEditorDelegate() override;

    // Builds a fresh container and web view at the editor size; onEditorOpen runs from the
    // web view's ready event and again once the container is placed. Returns the container.
    void* OpenWindow(void* pParent) override;
    // Closes the web view, then runs onEditorClose. The container is kept.
    void CloseWindow() override;
    // Sizes the container and web view and asks the host for the new editor size.
    void Resize(int width, int height);
    // A file panel for the page's string channel. A chooser installed for the process answers
    // at once; otherwise the web view's helper shows GTK's panel and the answer comes with a
    // later poll of the view. The chosen path, or empty text when the user cancelled, goes to
    // onStringChannelData and becomes selectedFilePath. With no editor open (no view that
    // shows panels) the request is refused with a log record and the channel left alone;
    // false then.
    bool OpenFileBrowser(const std::string& channel, const iplug::FileChooserOptions& options);

    void OnWebViewReady() override;
    void OnWebContentLoaded() override;
    void OnMessageFromWebView(const char* jsonStr) override;

    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
    void SendControlValueFromDelegate(int ctrlTag, double normalizedValue) override;
    void SendMidiMsgFromDelegate(const iplug::IMidiMsg& msg) override;
    void OnMidiMsgUI(const iplug::IMidiMsg&) override {}
    void SendControlMsgFromDelegate(int, int, int, const void*) override {}
    void SendArbitraryMsgFromDelegate(int, int, const void*) override {}

    const std::string& getSelectedFilePath() const { return selectedFilePath; }
    // The container of the last opening; it outlives CloseWindow until the next opening.
    const ZorvaneContainerView* getContainerView() const { return containerView.get(); }

protected:
    int maxScriptLength = 1024;
    std::function<void()> onEditorOpen;
    std::function<void()> onEditorClose;
    std::function<void()> onContentLoaded;
    std::function<void(const std::string&, const std::string&)> onStringChannelData;
    std::function<void(const nlohmann::json&)> onWidgetStateUpdate;
    std::function<void()> onSetupComplete;
    std::function<void()> onReadyToLoad;
    std::function<void(const std::string&, float)> onNumericChannelData;
    std::unique_ptr<ZorvaneContainerView> containerView;
    std::string selectedFilePath;
    // Where file panels open, unless the request says: the product's folder.
    std::string filePanelFolder;
};
