#pragma once
// The file panel the plug-in asks for on behalf of its page: GTK's own file chooser, through
// the desktop portal where one runs (GtkFileChooserNative picks), for files or for folders,
// offering only the files that match the request's patterns. Not modal for the page, which
// keeps running; the answer is one "fileChosen" message.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HelperEvents.h"

namespace iplug::webview_helper
{

struct FilePanelRequest
{
    nlohmann::json id;
    std::string title;
    bool directory = false;
    std::string folder;                // where it opens; empty: the home folder
    std::vector<std::string> patterns; // such as "*.wav"; empty: every file
};

class FilePanel
{
public:
    explicit FilePanel(HelperEvents& events) : mEvents(events) {}
    ~FilePanel();
    FilePanel(const FilePanel&) = delete;
    FilePanel& operator=(const FilePanel&) = delete;

    // Shows the panel. One is shown at a time: a request while one is open is answered as
    // cancelled at once, with a log record.
    void Open(const FilePanelRequest& request);
    bool IsOpen() const { return mDialog != nullptr; }

private:
    static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer self);
    void Answer(const nlohmann::json& id, const char* path);

    HelperEvents& mEvents;
    GtkFileChooserNative* mDialog = nullptr;
    nlohmann::json mId;
};

} // namespace iplug::webview_helper
