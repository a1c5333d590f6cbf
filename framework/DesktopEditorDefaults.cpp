/*
 * Installs the web view and file chooser defaults; a null result from FindInstalled leaves the
 * chooser slot untouched.
 */
#include "DesktopEditorDefaults.h"

#include "DesktopFileChooser.h"
#include "IFileChooser.h"
#include "webview/HelperWebViewBackend.h"

namespace iplug
{

void UseDesktopEditorDefaults()
{
    UseHelperWebViews();
    if (auto chooser = DesktopFileChooser::FindInstalled())
        IFileChooser::SetFileChooser(std::move(chooser));
}

} // namespace iplug
