// The LV2 editor (ui:X11UI): a plain X11 window of ours inside the host's parent, into which
// the plug-in's web view embeds itself. The editor reaches its plug-in instance through the
// host's instance access, so hosts that run the editor in another process cannot show it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include "IPlugLog.h"
#include "LV2Entry.h"
#include "LV2Plugin.h"
#include "LV2Shared.h"

namespace iplug::lv2
{

using namespace detail;

namespace
{

// The display scale the host names in its options, used for the editor's window and content. It
// falls back to 1 when the host passes no options or no URID map, names no scale, or names one out
// of range.
float scaleFromOptions(const LV2_Feature* const* features)
{
    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    // Option keys are URIDs, which only the host's own map can relate to a URI, so options without
    // a map cannot be read.
    if (!options || !map)
        return 1.0f;
    const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
    // The option array has no count; it ends at the entry whose key is 0 and whose value is null.
    // An entry with only one of the two is still walked over.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == scaleKey && o->type == atomFloat && o->size == sizeof(float) && o->value)
        {
            const float scale = *static_cast<const float*>(o->value);
            // The first matching entry decides. 1.5 is taken as it is; 0, 12 or NaN gives 1, so
            // that later divisions by the scale stay finite.
            return scale > 0.0f && scale <= 8.0f ? scale : 1.0f;
        }
    return 1.0f;
}

// One open editor.
struct Editor
{
    // Borrowed through instance access and not owned: cleanup closes its editor but does not
    // delete it.
    PluginInstance* instance = nullptr;
    // The editor's own connection, separate from the host's; cleanup disconnects it.
    xcb_connection_t* connection = nullptr;
    xcb_window_t parent = 0;
    xcb_window_t window = 0;
    // Device pixels per unit of the instance's editor sizes, above 0 and at most 8.
    float scale = 1.0f;
    // The last size given to our window, which followParentSize compares with the parent's.
    int width = 0; // device pixels
    int height = 0;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    // This and hostTouch stay null when the host lacks the feature; both point at the host's data
    // and are used after instantiate has returned.
    const LV2UI_Resize* hostResize = nullptr;
    const LV2UI_Touch* hostTouch = nullptr;

    // Turns an instance size into device pixels: 301 at scale 1.5 is 451.5 and becomes 452. The
    // lower limit of 1 is there because X refuses windows of size 0.
    int devicePixels(int size) const
    {
        return std::max(1, static_cast<int>(std::lround(static_cast<double>(size) * scale)));
    }

    // Takes device pixels. The size is stored as well as sent, so that a parent which has reached
    // the same size is no longer seen as a change by followParentSize.
    void setWindowSize(int w, int h)
    {
        width = w;
        height = h;
        // X reads the values in the order of the mask's bits, so width has to come before height.
        const uint32_t values[] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        // Requests wait in the connection's buffer until it is flushed, and no event loop of ours
        // would do that soon.
        xcb_flush(connection);
    }

    // The host's resize of a resizable editor arrives as a new size of its parent window.
    void followParentSize()
    {
        // A fixed-size editor keeps its size whatever the parent does, and is spared the round
        // trip to the X server on each idle call.
        if (!instance->editorResizable())
            return;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr);
        // No reply comes when the parent is gone, for example; the window then keeps its size.
        if (!geometry)
            return;
        const int w = geometry->width;
        const int h = geometry->height;
        std::free(geometry);
        // An unchanged size ends here, so the instance hears only of real changes. A parent of one
        // pixel in either direction is not taken as a size to follow.
        if ((w == width && h == height) || w <= 1 || h <= 1)
            return;
        setWindowSize(w, h);
        // The instance counts in unscaled units: a parent of 900 x 600 at scale 1.5 reaches it as
        // 600 x 400, while the window takes the full 900 x 600.
        instance->resizeEditor(static_cast<int>(std::lround(w / scale)),
                               static_cast<int>(std::lround(h / scale)));
    }

    // Called on each idle; undrained errors would otherwise pile up in the connection's queue for
    // as long as the editor is open.
    void drainEvents()
    {
        // Nothing is selected on our window: what arrives are errors of requests that did not
        // wait for an answer (a parent the host destroyed early). They are only dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            std::free(event);
    }
};

// Builds the editor in steps that can each fail: check the host's features, connect to X, create
// the window in the parent, then open the instance's editor in it. Each failure releases what the
// earlier steps made and returns null; only the last step hands the editor to the host.
LV2UI_Handle instantiate(const LV2UI_Descriptor* descriptor, const char* pluginUri,
                         const char* /*bundlePath*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    return guarded(
        "editor instantiate",
        [&]() -> LV2UI_Handle
        {
            const Description& description = DescriptionOf(descriptor);
            auto* parent = findFeature(features, LV2_UI__parent);
            auto* instance = static_cast<PluginInstance*>(
                const_cast<void*>(findFeature(features, LV2_INSTANCE_ACCESS_URI)));
            // Addresses are compared, not texts: both sides must be the module's one Description,
            // so an instance described elsewhere is turned down. The null checks come first
            // because the last test already calls the instance.
            if (!widget || !parent || !instance || !pluginUri || description.uri != pluginUri ||
                &instance->description() != &description)
            {
                Log() << "LV2: the host offers " << description.name
                      << "'s editor no parent window or no access to its instance; the "
                         "editor needs both and stays closed";
                return nullptr;
            }
            auto editor = std::make_unique<Editor>();
            editor->instance = instance;
            editor->write = write;
            editor->controller = controller;
            editor->hostResize =
                static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize));
            editor->hostTouch =
                static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch));
            editor->scale = scaleFromOptions(features);
            // The parent feature's data is the window id itself in the shape of a pointer, not a
            // pointer to an id; an id of 0 therefore counted as missing above.
            editor->parent = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parent));

            editor->connection = xcb_connect(nullptr, nullptr);
            // xcb_connect reports failure through a connection in an error state rather than by
            // null, and such a connection still has to be disconnected.
            if (!editor->connection || xcb_connection_has_error(editor->connection))
            {
                if (editor->connection)
                    xcb_disconnect(editor->connection);
                Log() << "LV2: " << description.name << "'s editor cannot reach the X server";
                return nullptr;
            }
            int w = 0, h = 0;
            instance->editorSize(w, h);
            editor->width = editor->devicePixels(w);
            editor->height = editor->devicePixels(h);
            editor->window = xcb_generate_id(editor->connection);
            // The checked form lets a bad parent be noticed right here; with the plain form the
            // error would arrive later as an event, which drainEvents drops. X sizes are 16 bits
            // wide, hence the limit of 32767 on both.
            xcb_void_cookie_t created = xcb_create_window_checked(
                editor->connection, XCB_COPY_FROM_PARENT, editor->window, editor->parent, 0, 0,
                static_cast<uint16_t>(std::min(editor->width, 32767)),
                static_cast<uint16_t>(std::min(editor->height, 32767)), 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            if (xcb_generic_error_t* error = xcb_request_check(editor->connection, created))
            {
                std::free(error);
                xcb_disconnect(editor->connection);
                Log() << "LV2: " << description.name
                      << "'s editor was given a parent window that does not exist";
                return nullptr;
            }
            xcb_map_window(editor->connection, editor->window);
            xcb_flush(editor->connection);

            // Told before openEditor, so the content has its scale from the start; at 1 there is
            // nothing to tell.
            if (editor->scale != 1.0f)
                instance->setEditorContentScale(editor->scale);
            // The hooks keep this raw pointer. It stays valid after release() below because the
            // Editor itself does not move, and cleanup closes the instance's editor before
            // deleting it.
            Editor* self = editor.get();
            EditorHooks hooks;
            hooks.writePort = [self](uint32_t port, float value)
            {
                // Format 0 with the size of a float is LV2's plain control value, the same form
                // portEvent accepts in the other direction.
                if (self->write)
                    self->write(self->controller, port, sizeof(float), 0, &value);
            };
            // Without the host's touch feature the hook stays empty.
            if (self->hostTouch)
                hooks.touch = [self](uint32_t port, bool grabbed)
                { self->hostTouch->touch(self->hostTouch->handle, port, grabbed); };
            // The instance asks in its own units: 400 x 300 at scale 2 makes the window 800 x 600
            // and asks the host for the same. The result is true only when the host has a resize
            // feature and answered 0; our window has changed either way.
            hooks.resize = [self](int width, int height)
            {
                const int dw = self->devicePixels(width);
                const int dh = self->devicePixels(height);
                self->setWindowSize(dw, dh);
                return self->hostResize &&
                       self->hostResize->ui_resize(self->hostResize->handle, dw, dh) == 0;
            };
            // The window exists on the server by now, since the request check above waited for the
            // answer, so its id can be used from another connection.
            if (!instance->openEditor(reinterpret_cast<void*>(uintptr_t{editor->window}),
                                      std::move(hooks)))
            {
                // Editor has no destructor that would do this, so window and connection are
                // released by hand.
                xcb_destroy_window(editor->connection, editor->window);
                xcb_disconnect(editor->connection);
                Log() << "LV2: " << description.name << "'s editor is open already";
                return nullptr;
            }
            // Sent only once the editor is open, and from the stored size, so a resize made
            // through the hook during openEditor is included.
            if (editor->hostResize)
                editor->hostResize->ui_resize(editor->hostResize->handle, editor->width,
                                              editor->height);
            *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t{editor->window});
            // From here the host owns the editor through its handle, until cleanup.
            return editor.release();
        },
        static_cast<LV2UI_Handle>(nullptr));
}

// The order matters: the instance closes its editor while our window still exists, then window and
// connection go, and last the Editor that the hooks point to.
void cleanup(LV2UI_Handle handle)
{
    auto* editor = static_cast<Editor*>(handle);
    if (!editor)
        return;
    // Guarded by itself, so that the window, the connection and the Editor are released even when
    // closing throws.
    guarded(
        "editor cleanup",
        [&]
        {
            editor->instance->closeEditor();
            return 0;
        },
        0);
    xcb_destroy_window(editor->connection, editor->window);
    xcb_flush(editor->connection);
    xcb_disconnect(editor->connection);
    delete editor;
}

// Takes plain float values only; events in any other format or size are ignored.
void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer)
{
    auto* editor = static_cast<Editor*>(handle);
    if (!editor || format != 0 || size != sizeof(float) || !buffer)
        return;
    float value = 0.0f;
    // Copied rather than read through a cast, as the host's buffer is only known as untyped bytes.
    std::memcpy(&value, buffer, sizeof(value));
    guarded(
        "port_event",
        [&]
        {
            editor->instance->portEventFromEditor(port, value);
            return 0;
        },
        0);
}

// A result other than 0 tells the host that the editor is closed, so only a null handle gives 1. A
// tick that throws still gives 0 and the calls go on.
int idle(LV2UI_Handle handle)
{
    auto* editor = static_cast<Editor*>(handle);
    if (!editor)
        return 1;
    return guarded(
        "editor idle",
        [&]
        {
            editor->drainEvents();
            // Before the instance's own idle work, so that this work already sees the new size.
            editor->followParentSize();
            editor->instance->idleFromEditor();
            return 0;
        },
        0);
}

// The host tells a resizable editor its new size.
int resizeFromHost(LV2UI_Feature_Handle handle, int width, int height)
{
    // The interface in extensionData carries a null handle, so the host has to pass the editor's
    // own handle here.
    auto* editor = static_cast<Editor*>(handle);
    if (!editor || width <= 0 || height <= 0 || !editor->instance->editorResizable())
        return 1;
    return guarded(
        "editor resize",
        [&]
        {
            // The host speaks in device pixels: the window takes them unchanged, the instance gets
            // them divided by the scale. 0 reports success, 1 a refused or failed resize.
            editor->setWindowSize(width, height);
            editor->instance->resizeEditor(static_cast<int>(std::lround(width / editor->scale)),
                                           static_cast<int>(std::lround(height / editor->scale)));
            return 0;
        },
        1);
}

// The interfaces are static because the host keeps the returned pointers beyond this call. An
// unknown URI gives null, which means not supported.
const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface{idle};
    static const LV2UI_Resize resizeInterface{nullptr, resizeFromHost};
    if (!uri)
        return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}
} // namespace

// Fills in the functions only. They are the same for any description, since instantiate looks its
// Description up when it is called.
LV2UI_Descriptor MakeEditorDescriptor(const Description& /*description*/)
{
    LV2UI_Descriptor descriptor{};
    descriptor.instantiate = instantiate;
    descriptor.cleanup = cleanup;
    descriptor.port_event = portEvent;
    descriptor.extension_data = extensionData;
    return descriptor; // the URI is filled in by the tables, which keep its text
}

} // namespace iplug::lv2
