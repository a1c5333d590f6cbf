/*
 * Connects one editor window of the host to the plug-in component: host calls arrive here and are
 * passed on as openEditor, closeEditor, resizeEditor and idle calls. Sizes cross this boundary in
 * two units, device pixels towards the host and unscaled editor units towards the component, with
 * mScale between them. The idle timer and the web view's descriptor need both an attached editor
 * and a frame that offers a run loop, so attached and setFrame each try to start them and may come
 * in either order. The view holds counted references to the component, the frame and the run loop;
 * registrations are withdrawn before the run loop is released.
 */
#include "VST3PluginView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VST3PluginComponent.h"
#include "VST3PluginShared.h"

namespace iplug::vst3
{

using namespace detail;

PluginView::PluginView(PluginComponent& component) : mComponent(component)
{
    // This reference keeps the component alive while the host still holds the view; the destructor
    // gives it back.
    mComponent.addRef();
}

// Runs from release at count zero. A view dropped without removed still closes its editor here.
// The component's reference goes last, because stopRunLoop may still call hostTimerAttached on it.
PluginView::~PluginView()
{
    if (mAttached)
        mComponent.closeEditor(this);
    stopRunLoop();
    if (mRunLoop)
        mRunLoop->release();
    if (mFrame)
        mFrame->release();
    mComponent.release();
}

tresult PluginView::queryInterface(const TUID interfaceId, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // Each interface is a separate base subobject with its own address, so the cast must come
    // before the conversion to void*. FUnknown is answered through the IPlugView base, since a
    // direct cast would be ambiguous among the four bases.
    void* found = nullptr;
    if (FUnknown::iid.matches(interfaceId) || IPlugView::iid.matches(interfaceId))
        found = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::iid.matches(interfaceId))
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (Linux::ITimerHandler::iid.matches(interfaceId))
        found = static_cast<Linux::ITimerHandler*>(this);
    else if (Linux::IEventHandler::iid.matches(interfaceId))
        found = static_cast<Linux::IEventHandler*>(this);
    if (!found)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = found;
    return kResultOk;
}

uint32 PluginView::addRef()
{
    return ++mRefCount;
}

uint32 PluginView::release()
{
    // The count is kept in a local because no member may be read after delete this.
    const uint32 count = --mRefCount;
    if (count == 0)
        delete this;
    return count;
}

tresult PluginView::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                         : kResultFalse;
}

tresult PluginView::attached(void* parent, FIDString type)
{
    return guarded(
        "attached",
        [&]
        {
            // A second attach is refused until removed has run. A null type is turned down by
            // isPlatformTypeSupported, so it needs no test of its own.
            if (mAttached || !parent || isPlatformTypeSupported(type) != kResultTrue)
                return kResultFalse;
            if (!mComponent.openEditor(this, parent))
                return kResultFalse;
            // Set only after openEditor succeeded, so a failed attempt leaves the view detached
            // and the host can try again. It must precede watchWebViewEvents, which watches
            // nothing while detached.
            mAttached = true;
            // requestResize compares against this thread before it calls the frame.
            mUiThread = std::this_thread::get_id();
            startTimer();
            watchWebViewEvents();
            return kResultOk;
        },
        kInternalError);
}

tresult PluginView::removed()
{
    return guarded(
        "removed",
        [&]
        {
            if (!mAttached)
                return kResultFalse;
            // Cleared first, so a nested watchWebViewEvents or requestResize already sees a
            // detached view.
            mAttached = false;
            stopRunLoop();
            mComponent.closeEditor(this);
            return kResultOk;
        },
        kInternalError);
}

// Scales and rounds to the nearest pixel; the origin is zero, so right and bottom are also the
// width and height. At scale 1.5 an 800 by 600 editor gives 1200 by 900.
ViewRect PluginView::deviceRect(int width, int height) const
{
    auto pixels = [&](int size)
    { return static_cast<int32>(std::lround(static_cast<double>(size) * mScale)); };
    return ViewRect{0, 0, pixels(width), pixels(height)};
}

tresult PluginView::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    int width = 0, height = 0;
    mComponent.editorSize(width, height);
    *size = deviceRect(width, height);
    return kResultOk;
}

tresult PluginView::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    if (!resizable())
        return kResultOk; // a fixed editor keeps its size
    // The inverse of deviceRect: a rectangle 1200 pixels wide at scale 1.5 becomes 800 editor
    // units. Using the difference of the edges makes the position irrelevant.
    const int width = static_cast<int>(std::lround((newSize->right - newSize->left) / mScale));
    const int height = static_cast<int>(std::lround((newSize->bottom - newSize->top) / mScale));
    if (width > 0 && height > 0)
        mComponent.resizeEditor(width, height);
    return kResultOk;
}

bool PluginView::resizable() const
{
    return mComponent.editorResizable();
}

tresult PluginView::canResize()
{
    return resizable() ? kResultTrue : kResultFalse;
}

// Adjusts the host's proposed rectangle in place, keeping its left and top edges. A fixed editor
// gets its current size back; a resizable one gets the proposal clamped to the configured limits.
tresult PluginView::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    int width = 0, height = 0;
    mComponent.editorSize(width, height);
    ViewRect fixed = deviceRect(width, height);
    if (resizable())
    {
        const Config& config = mComponent.plugin().GetConfig();
        const ViewRect low = deviceRect(config.plugMinWidth, config.plugMinHeight);
        const ViewRect high = deviceRect(config.plugMaxWidth, config.plugMaxHeight);
        // With a minimum of 400, a maximum of 1000 and scale 1.5, the width is held between 600
        // and 1500 pixels, so 1700 becomes 1500. The inner max keeps the upper bound from falling
        // below the lower one, which std::clamp requires; a maximum under the minimum then yields
        // the minimum.
        fixed.right =
            std::clamp(rect->right - rect->left, low.right, std::max(low.right, high.right));
        fixed.bottom =
            std::clamp(rect->bottom - rect->top, low.bottom, std::max(low.bottom, high.bottom));
    }
    rect->right = rect->left + fixed.right;
    rect->bottom = rect->top + fixed.bottom;
    return kResultTrue;
}

tresult PluginView::setFrame(IPlugFrame* frame)
{
    if (frame == mFrame)
        return kResultOk;
    // The registrations belong to the old frame's run loop, so they are withdrawn while that
    // pointer is still held.
    stopRunLoop();
    if (mRunLoop)
    {
        mRunLoop->release();
        mRunLoop = nullptr;
    }
    if (frame)
        frame->addRef();
    if (mFrame)
        mFrame->release();
    mFrame = frame;
    if (!mFrame)
        return kResultOk;
    void* found = nullptr;
    // A successful query hands over a counted reference, which the next setFrame or the destructor
    // releases. A frame without a run loop is accepted and leaves mRunLoop null.
    if (mFrame->queryInterface(Linux::IRunLoop::iid.bytes, &found) == kResultOk && found)
        mRunLoop = static_cast<Linux::IRunLoop*>(found);
    if (mAttached)
        startTimer();
    watchWebViewEvents();
    return kResultOk;
}

tresult PluginView::setContentScaleFactor(ScaleFactor factor)
{
    // Written as negated comparisons so that NaN, which fails every comparison, is refused along
    // with zero, negative values and anything above 8.
    if (!(factor > 0.0f) || !(factor <= 8.0f))
        return kResultFalse;
    if (factor == mScale)
        return kResultTrue;
    mScale = factor;
    mComponent.setEditorContentScale(factor);
    // The editor size is unchanged but its pixel size is not, so the host is asked to follow: 800
    // by 600 going from scale 1 to 2 needs 1600 by 1200.
    if (mAttached && mFrame)
    {
        int width = 0, height = 0;
        mComponent.editorSize(width, height);
        ViewRect rect = deviceRect(width, height);
        mFrame->resizeView(this, &rect);
    }
    return kResultTrue;
}

bool PluginView::requestResize(int width, int height)
{
    // The frame is the host's UI object: only its thread may call it (an idle pump on the
    // plug-in's own thread, in a host that gave the view no run loop, may not).
    if (!mFrame || !mAttached || std::this_thread::get_id() != mUiThread)
        return false;
    ViewRect rect = deviceRect(width, height);
    return mFrame->resizeView(this, &rect) == kResultOk;
}

void PluginView::onTimer()
{
    guarded(
        "onTimer",
        [&]
        {
            mComponent.idleFromView();
            // Idle work can change the descriptor, so the registration is compared again after
            // each tick.
            watchWebViewEvents();
            return 0;
        },
        0);
}

void PluginView::onFDIsSet(Linux::FileDescriptor /*fd*/)
{
    guarded(
        "onFDIsSet",
        [&]
        {
            mComponent.pollWebView();
            watchWebViewEvents();
            return 0;
        },
        0);
}

// Brings the run loop's registration in line with the current descriptor and does nothing when
// they already agree. While detached the wanted value is -1, which removes an existing watch.
void PluginView::watchWebViewEvents()
{
    const int fd = mAttached && mRunLoop ? mComponent.webViewDescriptor() : -1;
    if (fd == mWatchedFd)
        return;
    if (mWatchedFd >= 0 && mRunLoop)
        mRunLoop->unregisterEventHandler(this);
    // Stays -1 when registration fails, so the next timer tick or descriptor event tries again.
    mWatchedFd = -1;
    if (fd >= 0 && mRunLoop && mRunLoop->registerEventHandler(this, fd) == kResultOk)
        mWatchedFd = fd;
}

void PluginView::startTimer()
{
    // The idle pump runs from the frame's run loop while the editor is open, unless the host
    // context's run loop already drives it; meanwhile the pump's own thread pauses.
    if (!mRunLoop || mTimerRegistered || mComponent.usesHostRunLoop())
        return;
    // Recorded only on success, so hostTimerAttached(true) is matched by one false call in
    // stopRunLoop.
    mTimerRegistered = mRunLoop->registerTimer(this, kIdleIntervalMs) == kResultOk;
    if (mTimerRegistered)
        mComponent.hostTimerAttached(true);
}

// Can be repeated: the flags are reset, so a second call unregisters nothing. The run loop's
// reference is kept for the caller to release.
void PluginView::stopRunLoop()
{
    if (!mRunLoop)
        return;
    if (mWatchedFd >= 0)
        mRunLoop->unregisterEventHandler(this);
    mWatchedFd = -1;
    if (mTimerRegistered)
    {
        mRunLoop->unregisterTimer(this);
        mComponent.hostTimerAttached(false);
    }
    mTimerRegistered = false;
}

} // namespace iplug::vst3
