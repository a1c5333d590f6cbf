#pragma once
// Editor defaults for a Linux desktop. The module entry calls this once; tests choose their
// web view backend and file chooser themselves.
namespace iplug
{

// New web views show the page inside the host's window through our web view helper (beside
// the module), which also shows the page's file panels.
void UseDesktopEditorDefaults();

} // namespace iplug
