#pragma once
// Editor defaults for a Linux desktop. The module entry calls this once; tests choose their
// web view backend and file chooser themselves.
namespace iplug
{

// New web views show the page inside the host's window through our web view helper (beside
// the module), and file-open panels the desktop's chooser (zenity or kdialog) when one is installed and a
// display exists; otherwise the installed chooser is left as it is.
void UseDesktopEditorDefaults();

} // namespace iplug
