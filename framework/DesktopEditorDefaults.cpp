#include "DesktopEditorDefaults.h"

#include "DesktopFileChooser.h"
#include "IFileChooser.h"
#include "webview/ChromiumWebViewBackend.h"

namespace iplug
{

void UseDesktopEditorDefaults()
{
    UseChromiumWebViews();
    if (auto chooser = DesktopFileChooser::FindInstalled())
        IFileChooser::SetFileChooser(std::move(chooser));
}

} // namespace iplug
