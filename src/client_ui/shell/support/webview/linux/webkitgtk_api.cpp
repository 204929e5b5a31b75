/*
 * Opens one WebKitGTK library at run time and fills a table of function pointers from it, all or
 * nothing. Loading tries the 4.1 library, consults the loader's error text and the disk before
 * turning to 4.0, then binds every listed name through the one handle. If a name is missing the
 * library is closed again and the caller gets false. The handle kept in the table links loading to
 * unloading, and the table's GTK flag decides whether closing is still allowed.
 */
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace client_ui::webview {
namespace {

// These are the versioned run-time names, which the loader finds on its search path without the
// development packages.
constexpr const char* kLibrary41 = "libwebkit2gtk-4.1.so.0";
constexpr const char* kLibrary40 = "libwebkit2gtk-4.0.so.37";
// Used only to decide whether 4.1 is installed; loading goes by the bare name above.
constexpr const char* kInstalledPaths41[] = {
    "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0",
    "/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0",
};

// A dangling link counts as installed.
bool existsAsFileOrLink(const char* path) {
    // lstat looks at the link itself, where stat would follow it and fail on a missing target.
    struct stat info {};
    return ::lstat(path, &info) == 0;
}

// The older API is tried only when the newer one is not installed at all:
// a 4.1 library that is present but cannot load is a broken installation.
bool mayFallBackTo40(const char* loaderError) {
    // The 23 characters are the library name with its colon. The loader starts its message with
    // the file it could not open, so when 4.1 is found but a dependency is not, the text starts
    // with the dependency's name, the comparison fails and 4.0 is not tried. A null text also
    // means no fallback.
    if (loaderError == nullptr || std::strncmp(loaderError, "libwebkit2gtk-4.1.so.0:", 23) != 0) return false;
    // The message may name the 4.1 library itself although its file is there, for example when it
    // is unreadable, so the disk has the last word.
    for (const char* path : kInstalledPaths41) {
        if (existsAsFileOrLink(path)) return false;
    }
    return true;
}

// Resolves one entry point; false when the library lacks it.
template <typename Function>
bool bindEntry(void* handle, const char* name, Function& entry) {
    // A lookup on this handle also searches the libraries it depends on, which is why GTK, GLib
    // and JavaScriptCore names can be found through the WebKit library.
    void* symbol = ::dlsym(handle, name);
    static_assert(sizeof(symbol) == sizeof(entry));
    // Copies the bits because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above makes sure the sizes agree. A missing symbol leaves the entry
    // null.
    std::memcpy(&entry, &symbol, sizeof(entry));
    return symbol != nullptr;
}

// In the table's order; every entry is tried even after a missing one.
bool bindEntries(void* handle, WebKitGtkApi* api) {
    // The &= operator evaluates its right side even when complete is already false, which && would
    // not do. A new entry needs both a field in the table and a line here: a field without a line
    // stays null while loading still succeeds. Its name must exist in 4.1 and in 4.0, or loading
    // fails with the library that lacks it.
    bool complete = true;
    complete &= bindEntry(handle, "gtk_init_check", api->gtk_init_check);
    complete &= bindEntry(handle, "gtk_window_new", api->gtk_window_new);
    complete &= bindEntry(handle, "gtk_plug_new", api->gtk_plug_new);
    complete &= bindEntry(handle, "gtk_window_set_default_size", api->gtk_window_set_default_size);
    complete &= bindEntry(handle, "gtk_window_resize", api->gtk_window_resize);
    complete &= bindEntry(handle, "gtk_window_set_accept_focus", api->gtk_window_set_accept_focus);
    complete &= bindEntry(handle, "gtk_window_set_focus_on_map", api->gtk_window_set_focus_on_map);
    complete &= bindEntry(handle, "gtk_container_add", api->gtk_container_add);
    complete &= bindEntry(handle, "gtk_widget_realize", api->gtk_widget_realize);
    complete &= bindEntry(handle, "gtk_widget_show_all", api->gtk_widget_show_all);
    complete &= bindEntry(handle, "gtk_widget_hide", api->gtk_widget_hide);
    complete &= bindEntry(handle, "gtk_widget_destroy", api->gtk_widget_destroy);
    complete &= bindEntry(handle, "gtk_widget_get_window", api->gtk_widget_get_window);
    complete &= bindEntry(handle, "gdk_set_allowed_backends", api->gdk_set_allowed_backends);
    complete &= bindEntry(handle, "gdk_x11_window_get_xid", api->gdk_x11_window_get_xid);
    complete &= bindEntry(handle, "gtk_main", api->gtk_main);
    complete &= bindEntry(handle, "gtk_main_quit", api->gtk_main_quit);
    // The function itself is bound because g_signal_connect is a macro over it and has no symbol
    // to look up.
    complete &= bindEntry(handle, "g_signal_connect_data", api->g_signal_connect_data);
    complete &= bindEntry(handle, "g_unix_fd_add", api->g_unix_fd_add);
    complete &= bindEntry(handle, "g_timeout_add", api->g_timeout_add);
    complete &= bindEntry(handle, "g_source_remove", api->g_source_remove);
    complete &= bindEntry(handle, "g_object_unref", api->g_object_unref);
    complete &= bindEntry(handle, "g_free", api->g_free);
    complete &= bindEntry(handle, "g_error_free", api->g_error_free);
    complete &= bindEntry(handle, "g_cancellable_new", api->g_cancellable_new);
    complete &= bindEntry(handle, "g_cancellable_cancel", api->g_cancellable_cancel);
    // Variadic: it takes property names and values in pairs, and the list must end with a null
    // pointer.
    complete &= bindEntry(handle, "webkit_website_data_manager_new", api->webkit_website_data_manager_new);
    complete &= bindEntry(handle, "webkit_web_context_new_with_website_data_manager",
                          api->webkit_web_context_new_with_website_data_manager);
    complete &=
        bindEntry(handle, "webkit_web_context_set_sandbox_enabled", api->webkit_web_context_set_sandbox_enabled);
    complete &=
        bindEntry(handle, "webkit_web_context_get_sandbox_enabled", api->webkit_web_context_get_sandbox_enabled);
    complete &= bindEntry(handle, "webkit_web_context_set_network_proxy_settings",
                          api->webkit_web_context_set_network_proxy_settings);
    complete &= bindEntry(handle, "webkit_network_proxy_settings_new", api->webkit_network_proxy_settings_new);
    complete &= bindEntry(handle, "webkit_network_proxy_settings_free", api->webkit_network_proxy_settings_free);
    complete &= bindEntry(handle, "webkit_authentication_request_is_for_proxy",
                          api->webkit_authentication_request_is_for_proxy);
    complete &=
        bindEntry(handle, "webkit_authentication_request_is_retry", api->webkit_authentication_request_is_retry);
    complete &= bindEntry(handle, "webkit_authentication_request_authenticate",
                          api->webkit_authentication_request_authenticate);
    complete &= bindEntry(handle, "webkit_credential_new", api->webkit_credential_new);
    complete &= bindEntry(handle, "webkit_credential_free", api->webkit_credential_free);
    complete &= bindEntry(handle, "webkit_web_view_new_with_context", api->webkit_web_view_new_with_context);
    complete &= bindEntry(handle, "webkit_web_view_load_uri", api->webkit_web_view_load_uri);
    complete &= bindEntry(handle, "webkit_web_view_load_html", api->webkit_web_view_load_html);
    // The string returned belongs to the web view and must not be freed.
    complete &= bindEntry(handle, "webkit_web_view_get_uri", api->webkit_web_view_get_uri);
    complete &= bindEntry(handle, "webkit_web_view_can_go_back", api->webkit_web_view_can_go_back);
    complete &= bindEntry(handle, "webkit_web_view_go_back", api->webkit_web_view_go_back);
    complete &= bindEntry(handle, "webkit_web_view_reload", api->webkit_web_view_reload);
    complete &= bindEntry(handle, "webkit_web_view_get_settings", api->webkit_web_view_get_settings);
    complete &=
        bindEntry(handle, "webkit_web_view_get_user_content_manager", api->webkit_web_view_get_user_content_manager);
    complete &= bindEntry(handle, "webkit_user_content_manager_register_script_message_handler_in_world",
                          api->webkit_user_content_manager_register_script_message_handler_in_world);
    complete &= bindEntry(handle, "webkit_user_content_manager_remove_all_scripts",
                          api->webkit_user_content_manager_remove_all_scripts);
    complete &=
        bindEntry(handle, "webkit_user_content_manager_add_script", api->webkit_user_content_manager_add_script);
    complete &= bindEntry(handle, "webkit_user_script_new", api->webkit_user_script_new);
    complete &= bindEntry(handle, "webkit_user_script_new_for_world", api->webkit_user_script_new_for_world);
    complete &= bindEntry(handle, "webkit_user_script_unref", api->webkit_user_script_unref);
    complete &= bindEntry(handle, "webkit_settings_set_user_agent", api->webkit_settings_set_user_agent);
    complete &= bindEntry(handle, "webkit_settings_set_enable_developer_extras",
                          api->webkit_settings_set_enable_developer_extras);
    complete &= bindEntry(handle, "webkit_settings_set_enable_write_console_messages_to_stdout",
                          api->webkit_settings_set_enable_write_console_messages_to_stdout);
    // Evaluation is asynchronous: the callback passes its result object to the finish call, which
    // returns a script result or sets an error. The result is released with
    // webkit_javascript_result_unref and the error with g_error_free.
    complete &= bindEntry(handle, "webkit_web_view_run_javascript", api->webkit_web_view_run_javascript);
    complete &= bindEntry(handle, "webkit_web_view_run_javascript_finish", api->webkit_web_view_run_javascript_finish);
    // The value is borrowed from the script result, so it has to be used before that result is
    // released.
    complete &= bindEntry(handle, "webkit_javascript_result_get_js_value", api->webkit_javascript_result_get_js_value);
    complete &= bindEntry(handle, "webkit_javascript_result_unref", api->webkit_javascript_result_unref);
    // Returns a newly allocated string, to be released with g_free.
    complete &= bindEntry(handle, "jsc_value_to_json", api->jsc_value_to_json);
    complete &= bindEntry(handle, "jsc_value_is_undefined", api->jsc_value_is_undefined);
    complete &= bindEntry(handle, "jsc_value_is_null", api->jsc_value_is_null);
    complete &= bindEntry(handle, "webkit_navigation_policy_decision_get_navigation_action",
                          api->webkit_navigation_policy_decision_get_navigation_action);
    complete &= bindEntry(handle, "webkit_navigation_action_get_request", api->webkit_navigation_action_get_request);
    complete &= bindEntry(handle, "webkit_uri_request_get_uri", api->webkit_uri_request_get_uri);
    complete &= bindEntry(handle, "webkit_policy_decision_ignore", api->webkit_policy_decision_ignore);
    complete &= bindEntry(handle, "webkit_permission_request_deny", api->webkit_permission_request_deny);
    complete &= bindEntry(handle, "webkit_file_chooser_request_cancel", api->webkit_file_chooser_request_cancel);
    complete &= bindEntry(handle, "webkit_file_chooser_request_get_mime_types",
                          api->webkit_file_chooser_request_get_mime_types);
    complete &= bindEntry(handle, "webkit_file_chooser_request_get_select_multiple",
                          api->webkit_file_chooser_request_get_select_multiple);
    complete &=
        bindEntry(handle, "webkit_file_chooser_request_select_files", api->webkit_file_chooser_request_select_files);
    // A reference taken here has to be given back through g_object_unref.
    complete &= bindEntry(handle, "g_object_ref", api->g_object_ref);
    complete &= bindEntry(handle, "webkit_download_cancel", api->webkit_download_cancel);
    return complete;
}

}  // namespace

bool loadWebKitGtk(WebKitGtkApi* api) {
    // RTLD_NOW resolves the library's undefined functions at once, so an incomplete installation
    // fails here and not at some later call.
    void* handle = ::dlopen(kLibrary41, RTLD_NOW);
    if (handle != nullptr) {
        // The version text is meaningful only after a true return, since the 4.0 branch sets its
        // own before the handle is checked.
        api->api = "4.1";
    } else if (mayFallBackTo40(::dlerror())) {
        // The dlerror call in the condition has to come straight after the failed dlopen, because
        // another dl call could replace the message.
        handle = ::dlopen(kLibrary40, RTLD_NOW);
        api->api = "4.0";
    }
    if (handle == nullptr) return false;
    // Stored before binding, because the unload on the failure path closes whatever handle the
    // table holds.
    api->library = handle;
    if (bindEntries(handle, api)) return true;
    // Entries bound before the failure keep their old addresses, which point into a closed
    // library, so the table must not be called through after false.
    unloadWebKitGtk(api);
    return false;
}

// Calling it again is harmless, as the null handle makes it return at once. The function pointers
// are not reset, so none may be used afterwards.
void unloadWebKitGtk(WebKitGtkApi* api) {
    // GTK and GObject register types and callbacks that live for the whole process, and unmapping
    // their code after initialisation would leave those pointing nowhere.
    if (api->library == nullptr || api->gtkInitialised != 0) return;
    ::dlclose(api->library);
    api->library = nullptr;
}

}  // namespace client_ui::webview
