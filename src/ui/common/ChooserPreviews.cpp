#include "ui/common/ChooserPreviews.h"

#include <dlfcn.h>

namespace qv::ui {

namespace {

// The few GTK and GLib calls used, looked up in the GTK that Qt's theme
// loaded: the application does not link GTK, and runs without it.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
using GType = unsigned long;
constexpr int kMatchSignal = 1;  // G_SIGNAL_MATCH_ID

template <class F>
F Find(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

void StopDesktopChooserPreviews() {
    void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gtk) return;
    const auto toplevels = Find<GList* (*)()>(gtk, "gtk_window_list_toplevels");
    const auto freeList = Find<void (*)(GList*)>(gtk, "g_list_free");
    const auto chooserType = Find<GType (*)()>(gtk, "gtk_file_chooser_get_type");
    const auto isA = Find<int (*)(void*, GType)>(gtk, "g_type_check_instance_is_a");
    const auto lookup = Find<unsigned (*)(const char*, GType)>(gtk, "g_signal_lookup");
    const auto findHandler =
        Find<unsigned long (*)(void*, int, unsigned, unsigned, void*, void*, void*)>(gtk, "g_signal_handler_find");
    const auto disconnect = Find<void (*)(void*, unsigned long)>(gtk, "g_signal_handler_disconnect");
    const auto previewShown = Find<void (*)(void*, int)>(gtk, "gtk_file_chooser_set_preview_widget_active");
    if (toplevels && freeList && chooserType && isA && lookup && findHandler && disconnect && previewShown) {
        const GType chooser = chooserType();
        // The chooser's own parts hear the signal on the widget inside the
        // dialog, which passes it on to the dialog: what hears it there is
        // the theme's preview.
        if (const unsigned preview = lookup("update-preview", chooser)) {
            GList* windows = toplevels();
            for (GList* w = windows; w; w = w->next) {
                if (!w->data || !isA(w->data, chooser)) continue;
                while (const unsigned long handler =
                           findHandler(w->data, kMatchSignal, preview, 0, nullptr, nullptr, nullptr))
                    disconnect(w->data, handler);
                previewShown(w->data, 0);  // no empty pane where the preview was
            }
            freeList(windows);
        }
    }
    dlclose(gtk);
}

}  // namespace qv::ui
