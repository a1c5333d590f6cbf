// Host parameters: their Csound channels and the widgets that show them.
#include "ZorvaneProcessor.h"

// Carries a host parameter's value to its Csound channel, to the widget list and to the page. On
// the main side OnParamChange edits the list at once; from another thread it only raises flags,
// and applyPendingParameterValues later turns these into list edits. Both go through
// applyParameterToWidgets and publish one snapshot if a widget changed. OnParamChangeUI drains the
// flags first, then sends the page its scripts.
void ZorvaneProcessor::OnParamChange(int paramIdx)
{
    if (engine.parameterCount == 0 || paramIdx < 0 || paramIdx >= engine.parameterCount)
        return;
    const iplug::IParam* param = GetParam(paramIdx);
    const double value = param->Value();
    auto& entry = engine.parameterChannels[static_cast<size_t>(paramIdx)];

    // The exchange comes first so that a forced update is used up even when the value differs
    // anyway. The comparison is made in float: a stored 0.1f equals an incoming 0.1, and nothing
    // is sent.
    if (!entry.forceUpdate.exchange(false) && entry.value.load() == static_cast<float>(value))
        return;
    entry.value = static_cast<float>(value);
    const double current = param->Value();
    // During a hot reload the new Csound gets every parameter's value once it runs.
    const bool mainSide = onMainSide();
    // The main side passes without entering the gate, so only the other side may leave it. When
    // entry is refused the channel write is skipped, but entry.value already holds the new value.
    if (mainSide || reloadGate.enter())
    {
        engine.setControlChannel(entry.channel, current);
        if (!mainSide)
            reloadGate.leave();
    }

    if (mainSide)
    {
        if (applyParameterToWidgets(paramIdx, current))
            engine.publishWidgetSnapshot();
    }
    else
    {
        // The parameter's own flag must be set before the shared one: a reader that sees the
        // shared flag then finds it. The other way round, a scan in between would leave it waiting
        // for the next change.
        widgetValuePending[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
        anyWidgetValuePending.store(true, std::memory_order_release);
    }
}

bool ZorvaneProcessor::onMainSide() const
{
    switch (GetThreadSide())
    {
    case EThreadSide::kMain:
        return true;
    case EThreadSide::kAudio:
        return false;
    case EThreadSide::kUndeclared:
        break;
    }
    // A thread of undeclared side counts as main only if its ID is the stored one.
    return std::this_thread::get_id() == mainThread;
}

void ZorvaneProcessor::applyPendingParameterValues()
{
    // Cleared before the scan, so a change that arrives during it raises the flag again for the
    // next call.
    if (!anyWidgetValuePending.exchange(false, std::memory_order_acq_rel))
        return;
    bool changed = false;
    // The call stands left of the || so that it still runs once changed is true. Several changes
    // of one parameter collapse into its latest value.
    for (int i = 0; i < engine.parameterCount; ++i)
        if (widgetValuePending[static_cast<size_t>(i)].exchange(false, std::memory_order_acq_rel))
            changed = applyParameterToWidgets(i, GetParam(i)->Value()) || changed;
    if (changed)
        engine.publishWidgetSnapshot();
}

bool ZorvaneProcessor::applyParameterToWidgets(int paramIdx, double value)
{
    bool changed = false;
    const auto& channel = engine.parameterChannels[static_cast<size_t>(paramIdx)].channel;
    engine.widgetIndex().forEachExact(engine.widgets, channel,
                                      [&](uint32_t position)
                                      {
                                          const auto& widget = engine.widgets[position];
                                          const auto member = widget.find("value");
                                          // An equal value is not edited, which spares the caller
                                          // a snapshot.
                                          if (member == widget.end() || *member == value)
                                              return;
                                          engine.widgets.edit(position)["value"] = value;
                                          changed = true;
                                      });
    return changed;
}

void ZorvaneProcessor::OnParamChangeUI(int paramIdx, iplug::EParamSource)
{
    applyPendingParameterValues();
    if (engine.parameterCount == 0 || paramIdx < 0 || paramIdx >= engine.parameterCount ||
        engine.widgets.empty())
        return;
    // The host's own changes (a session restored before the first block, its controls) also
    // go into the widget list, which a page that loads later is given.
    if (onMainSide() && applyParameterToWidgets(paramIdx, GetParam(paramIdx)->Value()))
        engine.publishWidgetSnapshot();
    const auto& channel = engine.parameterChannels[static_cast<size_t>(paramIdx)].channel;
    const auto value = static_cast<float>(GetParam(paramIdx)->Value());
    // Sent even when the list already held the value, as OnParamChange may have written it there
    // without telling the page.
    engine.widgetIndex().forEachExact(engine.widgets, channel,
                                      [&](uint32_t position)
                                      {
                                          const auto& widget = engine.widgets[position];
                                          if (widget.contains("value"))
                                              sendScript(
                                                  engine.getWidgetUpdateScript(channel, value));
                                      });
}

void ZorvaneProcessor::sendScript(const std::string& script)
{
    EvaluateJavaScript(script.c_str());
}
