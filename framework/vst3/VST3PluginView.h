#pragma once
// The editor view a host shows in its plug-in window: an X11 parent given at attached, the
// plug frame's run loop for the idle timer and the web view's events. One view is attached at
// a time; a host may create views and attach one again after removed.
#include <atomic>
#include <thread>

#include "VST3PlugView.h"

namespace iplug::vst3
{

class PluginComponent;

class PluginView final : public IPlugView,
                         public IPlugViewContentScaleSupport,
                         public Linux::ITimerHandler,
                         public Linux::IEventHandler
{
public:
    explicit PluginView(PluginComponent& component);
    PluginView(const PluginView&) = delete;
    PluginView& operator=(const PluginView&) = delete;

    // FUnknown
    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPlugView
    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    tresult setContentScaleFactor(ScaleFactor factor) override;

    // Linux::ITimerHandler, Linux::IEventHandler: the frame's run loop.
    void onTimer() override;
    void onFDIsSet(Linux::FileDescriptor fd) override;

    // From the plug-in: the editor asks for a new size (device pixels follow the scale).
    bool requestResize(int width, int height);

private:
    ~PluginView();
    bool resizable() const;
    // The size in device pixels for an editor size.
    ViewRect deviceRect(int width, int height) const;
    // Watches the web view's current descriptor with the run loop (it changes when the
    // helper is restarted, and goes when it ends).
    void watchWebViewEvents();
    void startTimer();
    void stopRunLoop();

    std::atomic<uint32> mRefCount{1};
    PluginComponent& mComponent;
    IPlugFrame* mFrame = nullptr;
    Linux::IRunLoop* mRunLoop = nullptr;
    bool mTimerRegistered = false;
    int mWatchedFd = -1;
    bool mAttached = false;
    std::thread::id mUiThread;
    float mScale = 1.0f;
};

} // namespace iplug::vst3
