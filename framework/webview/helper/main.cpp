// zorvane-webview: the editor's web view, in a process of its own so that GTK never loads
// into the host. Started by the plug-in with one end of a socket pair; see
// WebViewHelperProtocol.h.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

#include "Commands.h"
#include "HelperEvents.h"
#include "HelperOptions.h"
#include "HelperView.h"
#include "LineChannel.h"
#include "webview/WebViewHelperProtocol.h"

#include <gdk/gdkx.h>

namespace
{

using namespace iplug::webview_helper;

void complain(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n", kHelperExecutable, problem.c_str());
}

// Before GTK starts: an X11 view whose pixels the X server holds (screenshots of the host's
// window show the page), in device pixels that the content scale alone decides.
void prepareEnvironment()
{
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("GDK_SCALE", "1", 1);
    gdk_set_allowed_backends("x11");
}

// The process ends with the main loop: when the plug-in's end of the socket closes or the
// plug is destroyed with its parent window.
struct Helper
{
    explicit Helper(int fd)
        : channel(
              fd, [this](std::string_view line) { HandleRequest(line, view, events); },
              [](const std::string& problem)
              {
                  if (!problem.empty())
                      complain(problem);
                  gtk_main_quit();
              })
    {
    }

    LineChannel channel;
    HelperEvents events{channel};
    HelperView view{events, [] { gtk_main_quit(); }};
};

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options)
    {
        complain(error);
        return 2;
    }
    // A write to a plug-in that has gone fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    prepareEnvironment();
    if (!gtk_init_check(nullptr, nullptr))
    {
        complain("cannot open the X display");
        return 1;
    }
    // The parent window is the host's and may vanish at any moment, so requests about our
    // windows inside it can fail. GDK ends the process on any X error nobody trapped; this
    // trap, never popped, takes those (GDK's own traps inside it work as before).
    gdk_x11_display_error_trap_push(gdk_display_get_default());

    Helper helper(options->socketFd);
    if (!helper.view.Open(options->parentWindow, options->width, options->height, options->scale,
                          error))
    {
        complain(error);
        return 2;
    }
    if (!helper.channel.Start(error))
    {
        complain("socket " + std::to_string(options->socketFd) + ": " + error);
        return 2;
    }
    gtk_main();
    helper.channel.FlushNow();
    return 0;
}
