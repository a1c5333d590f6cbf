/*
 * Makes helper web views the default; views created earlier are unaffected.
 */
#include "DesktopEditorDefaults.h"

#include "webview/HelperWebViewBackend.h"

namespace iplug
{

void UseDesktopEditorDefaults()
{
    UseHelperWebViews();
}

} // namespace iplug
