/*
 * Filters a WebKit context menu in place: one pass collects the items to drop, a second removes
 * them, and a last check trims a trailing separator. An item stays only if its stock action is on
 * a short list of editing actions, so an unlisted action goes by default.
 */
#include "EditingMenu.h"

#include <vector>

namespace iplug::webview_helper
{

namespace
{

bool isEditingAction(WebKitContextMenuAction action)
{
    switch (action)
    {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        return true;
    default:
        return false;
    }
}

} // namespace

bool KeepEditingItems(WebKitContextMenu* menu)
{
    // Removal waits until the walk is over, because it changes the list that node is stepping
    // through.
    std::vector<WebKitContextMenuItem*> drop;
    bool anyKept = false;
    bool lastKeptIsSeparator = true; // a separator at the top separates nothing
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
    {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (webkit_context_menu_item_is_separator(item))
        {
            if (lastKeptIsSeparator)
                drop.push_back(item);
            // With Cut, separator, Open Link, separator, Paste, the link is dropped without
            // clearing this flag, so the second separator goes too and one remains between Cut and
            // Paste.
            lastKeptIsSeparator = true;
            continue;
        }
        if (!isEditingAction(webkit_context_menu_item_get_stock_action(item)))
        {
            drop.push_back(item);
            continue;
        }
        anyKept = true;
        lastKeptIsSeparator = false;
    }
    for (WebKitContextMenuItem* item : drop)
        webkit_context_menu_remove(menu, item);
    // A separator left at the bottom.
    const guint count = webkit_context_menu_get_n_items(menu);
    // The count is unsigned, so count - 1 on an empty menu would wrap round.
    if (count > 0)
    {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last))
            webkit_context_menu_remove(menu, last);
    }
    return anyKept;
}

} // namespace iplug::webview_helper
