#include "ZorvaneEditorDelegate.h"

void ZorvaneEditorDelegate::OnMessageFromWebView(const char* /*jsonStr*/) {}

void ZorvaneEditorDelegate::SendParameterValueFromDelegate(int /*paramIdx*/, double /*value*/,
                                                           bool /*normalized*/)
{
}

void ZorvaneEditorDelegate::SendControlValueFromDelegate(int /*ctrlTag*/,
                                                         double /*normalizedValue*/)
{
}

void ZorvaneEditorDelegate::SendMidiMsgFromDelegate(const iplug::IMidiMsg& /*msg*/) {}
