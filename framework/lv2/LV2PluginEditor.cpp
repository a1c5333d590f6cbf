// The instance's side of its editor: opening and closing it, the editor's idle calls, and the
// parameter changes that travel between the page and the host's control ports.
#include <cmath>

#include "IPlugParameter.h"
#include "LV2Plugin.h"
#include "LV2Shared.h"

namespace iplug::lv2
{

using namespace detail;

bool PluginInstance::openEditor(void* parentWindow, EditorHooks hooks)
{
    MainSideLock lock(*this);
    if (mEditorOpen)
        return false; // one editor per instance at a time
    mEditorHooks = std::move(hooks);
    mEditorThread = std::this_thread::get_id();
    mEditorOpen = true;
    mPendingWrites.clear();
    updateFallbackIdle();
    mPlugin->OpenWindow(parentWindow);
    return true;
}

void PluginInstance::closeEditor()
{
    MainSideLock lock(*this);
    if (!mEditorOpen)
        return;
    mPlugin->CloseWindow();
    // A page closed during a drag never sends its release: the host still gets the end.
    mPlugin->EndAllParamGesturesFromUI();
    mEditorHooks = {};
    mPendingWrites.clear();
    mEditorOpen = false;
    updateFallbackIdle();
}

void PluginInstance::idleFromEditor()
{
    MainSideLock lock(*this);
    if (!mEditorOpen)
        return;
    guarded(
        "idle",
        [&]
        {
            if (mEditorHooks.writePort)
                for (const auto& [port, value] : mPendingWrites)
                    mEditorHooks.writePort(port, value);
            mPendingWrites.clear();
            runIdle();
            return 0;
        },
        0);
}

void PluginInstance::portEventFromEditor(uint32_t port, float value)
{
    const int paramIdx = mLayout.paramOf(port);
    if (paramIdx < 0 || paramIdx >= mPlugin->NParams() || !std::isfinite(value))
        return;
    MainSideLock lock(*this);
    // The host echoes what the page wrote; a late echo would move the page back mid-drag.
    float& written = mLastWritten[static_cast<size_t>(paramIdx)];
    if (value == written)
        return;
    written = std::nanf("");
    const IParam& param = *mPlugin->GetParam(paramIdx);
    const double plain = plainOf(paramIdx, value);
    if (std::abs(param.Value() - param.Constrain(plain)) <= 1e-9 * std::max(1.0, param.GetRange()))
        return;
    mPlugin->HostSetParameterFromController(paramIdx,
                                            std::clamp(param.ToNormalized(plain), 0.0, 1.0));
}

void PluginInstance::editorSize(int& width, int& height) const
{
    MainSideLock lock(*this);
    width = mPlugin->GetEditorWidth();
    height = mPlugin->GetEditorHeight();
}

void PluginInstance::resizeEditor(int width, int height)
{
    MainSideLock lock(*this);
    mPlugin->SetEditorSize(width, height);
    mPlugin->SetWebViewBounds(0, 0, static_cast<float>(width), static_cast<float>(height), 1.0f);
}

void PluginInstance::setEditorContentScale(float scale)
{
    MainSideLock lock(*this);
    mPlugin->SetWebViewContentScale(scale);
}

// --- IHostCallbacks: the page's changes reach the host through the editor ----------------------

void PluginInstance::BeginInformHostOfParamChange(int paramIdx)
{
    if (mEditorOpen && mEditorHooks.touch && std::this_thread::get_id() == mEditorThread)
        mEditorHooks.touch(mLayout.portOf(paramIdx), true);
}

void PluginInstance::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
    if (!mEditorOpen || paramIdx < 0 || paramIdx >= mLayout.params)
        return; // without an editor the host's ports cannot be written
    const IParam& param = *mPlugin->GetParam(paramIdx);
    const float value = portValueOf(paramIdx, param.FromNormalized(normalizedValue));
    mLastWritten[static_cast<size_t>(paramIdx)] = value;
    const uint32_t port = mLayout.portOf(paramIdx);
    // The write function is the host's UI object: only its thread may call it.
    if (mEditorHooks.writePort && std::this_thread::get_id() == mEditorThread)
    {
        mEditorHooks.writePort(port, value);
        return;
    }
    // Written at the editor's next idle call; the latest value of a port wins.
    for (auto& pending : mPendingWrites)
        if (pending.first == port)
        {
            pending.second = value;
            return;
        }
    mPendingWrites.emplace_back(port, value);
}

void PluginInstance::EndInformHostOfParamChange(int paramIdx)
{
    if (mEditorOpen && mEditorHooks.touch && std::this_thread::get_id() == mEditorThread)
        mEditorHooks.touch(mLayout.portOf(paramIdx), false);
}

bool PluginInstance::ResizeHostView(int width, int height)
{
    return mEditorOpen && mEditorHooks.resize && std::this_thread::get_id() == mEditorThread &&
           mEditorHooks.resize(width, height);
}

} // namespace iplug::lv2
