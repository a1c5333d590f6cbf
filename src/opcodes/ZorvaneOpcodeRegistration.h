#pragma once
// The widget opcodes on any Csound instance. The engine registers them on its own; tools
// register them on a bare instance to compile a product's CSD as the plug-in would. Without
// an engine as host data the opcodes compile and run but send no requests.
struct CSOUND_;

namespace zorvane
{
void registerWidgetOpcodes(CSOUND_* csound);
} // namespace zorvane
