#pragma once
// What the plug-in and its web view helper process say to each other.
//
// The helper is a small executable of ours beside the module (kHelperExecutable) that holds
// the editor page in a WebKitGTK view, embedded into the host's parent window by XEmbed: GTK
// never loads into the host's process. The two ends share one AF_UNIX stream socket; each
// message is one line of compact JSON (JSON text never holds a raw line break) with a "type"
// member. The helper exits when its end of the socket closes.
//
// Started as:
//   zorvane-webview --socket FD --parent XID --width W --height H [--scale S]
// FD: the helper's end of the socket; XID: the host's parent window (decimal); W x H: the
// view's size in CSS pixels; S: the content scale (the window is W*S x H*S device pixels and
// the page is zoomed by S).
//
// Plug-in to helper:
//   {"type":"load","url":U}              load U; U's origin becomes the only one allowed
//   {"type":"eval","script":S}           run S in the page, result ignored
//   {"type":"size","width":W,"height":H,"scale":S}
//   {"type":"scroll","enable":B}         page scroll bars on or off
//   {"type":"ping","id":N}               answered by "pong" once the page's renderer ran a
//                                        script (a hung renderer never answers)
//   {"type":"chooseFile","id":N,"title":T,"directory":B,"folder":F,"patterns":[P...]}
//                                        shows GTK's file panel (through the desktop portal
//                                        where one runs) for a file, or a folder when B, open
//                                        at folder F (empty: home), of the files matching the
//                                        patterns P ("*.wav"; none: any); answered by
//                                        "fileChosen" with the same N
// Helper to plug-in:
//   {"type":"ready","window":XID,"pid":P}  the view exists and is shown inside the parent
//   {"type":"loaded","url":U}            the allowed page finished loading
//   {"type":"loadFailed","url":U,"error":E}
//   {"type":"message","json":J}          the page posted an object: J is its JSON text
//   {"type":"pong","id":N}
//   {"type":"fileChosen","id":N,"path":P}  the path chosen in that panel; null when cancelled
//   {"type":"log","text":T}              something the plug-in's log should hold
//   {"type":"gone","reason":R}           the renderer crashed or was killed
#include <cstddef>

namespace iplug::webview_helper
{

inline constexpr const char* kHelperExecutable = "zorvane-webview";
// A line longer than this is a broken peer: the connection is closed.
inline constexpr size_t kMaxLineBytes = 64 * 1024 * 1024;

} // namespace iplug::webview_helper
