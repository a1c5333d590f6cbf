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

    void* OpenWindow(void* pParent) override;
    void CloseWindow() override;
    void Resize(int width, int height);
    void OpenFileBrowser();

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
};
