#pragma once
// Which site a URL belongs to: the editor page may only ever come from one.
#include <string>

namespace iplug::webview_helper
{

// "scheme://host:port" of an http or https URL (a blob: URL counts as the URL inside it), with
// the default port spelled out so that "http://h/" and "http://h:80/" agree. Empty for any
// other URL: those have no origin the page may be served from.
std::string OriginOf(const std::string& url);

// about:blank and about:srcdoc: documents that fetch nothing and take their creator's origin.
bool IsBlankDocument(const std::string& url);

} // namespace iplug::webview_helper
