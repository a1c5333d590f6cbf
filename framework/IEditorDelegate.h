#pragma once
// The editor side of a plug-in: owns the parameters and the editor size, and receives what
// the plug-in sends to its editor. The plug-in base class overrides the plug-in side calls.
#include <memory>
#include <vector>

#include "IPlugConstants.h"
#include "IPlugMidi.h"
#include "IPlugParameter.h"

namespace iplug
{

class IEditorDelegate
{
public:
    explicit IEditorDelegate(int nParams);
    virtual ~IEditorDelegate();
    IEditorDelegate(const IEditorDelegate&) = delete;
    IEditorDelegate& operator=(const IEditorDelegate&) = delete;

    int NParams() const { return static_cast<int>(mParams.size()); }
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;

    int GetEditorWidth() const { return mEditorWidth; }
    int GetEditorHeight() const { return mEditorHeight; }
    void SetEditorSize(int width, int height)
    {
        mEditorWidth = width;
        mEditorHeight = height;
    }

    // Editor window, attached and removed by the host. Returns the platform view.
    virtual void* OpenWindow(void* pParent);
    virtual void CloseWindow() {}

    // Plug-in to editor. OnUIOpen sends every parameter's normalised value, in index order,
    // through SendParameterValueFromDelegate.
    virtual void OnUIOpen();
    virtual void OnParamChangeUI(int /*paramIdx*/, EParamSource /*source*/ = kUnknown) {}
    virtual void OnMidiMsgUI(const IMidiMsg& /*msg*/) {}
    virtual void SendParameterValueFromDelegate(int /*paramIdx*/, double /*value*/,
                                                bool /*normalized*/)
    {
    }
    virtual void SendControlValueFromDelegate(int /*ctrlTag*/, double /*normalizedValue*/) {}
    virtual void SendControlMsgFromDelegate(int /*ctrlTag*/, int /*msgTag*/, int /*dataSize*/ = 0,
                                            const void* /*pData*/ = nullptr)
    {
    }
    virtual void SendMidiMsgFromDelegate(const IMidiMsg& /*msg*/) {}
    virtual void SendArbitraryMsgFromDelegate(int /*msgTag*/, int /*dataSize*/ = 0,
                                              const void* /*pData*/ = nullptr)
    {
    }

    // Main thread, from inside a modal panel of the editor: runs what the framework's idle
    // timer runs, which the waiting call keeps from running. The plug-in base implements it.
    virtual void RunIdleWhileModal() {}

    // Editor to plug-in; the plug-in base implements them.
    virtual void SendParameterValueFromUI(int /*paramIdx*/, double /*normalizedValue*/) {}
    // One user gesture (press to release) on a parameter: the values sent between the two
    // reach the host as one edit.
    virtual void BeginInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
    virtual void EndInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
    virtual void SendMidiMsgFromUI(const IMidiMsg& /*msg*/) {}
    // Records the new editor size; the plug-in base also asks the host to follow.
    virtual bool EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize);

private:
    std::vector<std::unique_ptr<IParam>> mParams;
    int mEditorWidth = 0;
    int mEditorHeight = 0;
};

} // namespace iplug
