/*
 * Runs one native GTK file chooser at a time and reports its outcome as a message. Open configures
 * and shows the dialog and returns at once; the response signal later brings control to
 * OnResponse, which releases the dialog and passes the path, or null, to Answer. mDialog is both
 * the owned reference and the sign that a panel is open.
 */
#include "FilePanel.h"

namespace iplug::webview_helper
{

FilePanel::~FilePanel()
{
    if (!mDialog)
        return;
    // Disconnected first, so that no response can reach this object while it is being destroyed; a
    // panel still open here sends no answer.
    g_signal_handlers_disconnect_by_data(mDialog, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(mDialog));
    g_object_unref(mDialog);
}

void FilePanel::Open(const FilePanelRequest& request)
{
    if (mDialog)
    {
        mEvents.Log("a file panel is open already: the request for another was cancelled");
        // Answered with the new request's own id; mId still belongs to the panel on screen.
        Answer(request.id, nullptr);
        return;
    }
    const GtkFileChooserAction action =
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    mDialog = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action,
                                          request.directory ? "_Select" : "_Open", "_Cancel");
    mId = request.id;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(mDialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // A panel opened nowhere shows recent files, where no folder can be chosen.
    const std::string folder = request.folder.empty() ? g_get_home_dir() : request.folder;
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!request.patterns.empty() && !request.directory)
    {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name;
        for (const auto& pattern : request.patterns)
        {
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            // The filter's visible name lists its patterns, so "*.wav" and "*.aif" give "*.wav,
            // *.aif".
            name += (name.empty() ? "" : ", ") + pattern;
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
    g_signal_connect(mDialog, "response", G_CALLBACK(OnResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(mDialog));
}

void FilePanel::OnResponse(GtkNativeDialog* dialog, gint response, gpointer self)
{
    auto* panel = static_cast<FilePanel*>(self);
    // Any response but accept leaves path null, which Answer reports as cancelled.
    gchar* path = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    const nlohmann::json id = panel->mId;
    g_signal_handlers_disconnect_by_data(dialog, panel);
    // Cleared before the answer goes out, so the panel already counts as closed by then; the
    // reference it held is dropped at the end through dialog.
    panel->mDialog = nullptr;
    panel->Answer(id, path);
    g_free(path);
    g_object_unref(dialog);
}

void FilePanel::Answer(const nlohmann::json& id, const char* path)
{
    nlohmann::json message = {{"type", "fileChosen"}, {"id", id}};
    message["path"] = path ? nlohmann::json(path) : nlohmann::json(nullptr);
    mEvents.Send(message);
}

} // namespace iplug::webview_helper
