#pragma once

// The WebKitGTK entry points that orvo_webview_host uses. The host links no
// GTK, GLib or WebKit library: it loads one WebKitGTK library by name at run
// time and resolves every entry point below from it, so that a machine
// without WebKitGTK gets a clean exit code instead of a loader error. The
// toolkit's types stay opaque here. Single-threaded (the host's main thread).

#include <cstddef>
#include <cstdint>
#include <string>

namespace client_ui::webview {

struct WebKitGtkApi {
    using Ptr = void*;
    using Callback = void (*)();
    using SourceFunc = int (*)(Ptr);
    using UnixFdSourceFunc = int (*)(int, unsigned, Ptr);
    using ClosureNotify = void (*)(Ptr, Ptr);
    using AsyncReadyCallback = void (*)(Ptr, Ptr, Ptr);

    std::string api;  // "4.1" or "4.0"

    // GTK and GDK
    int (*gtk_init_check)(int*, char***) = nullptr;
    Ptr (*gtk_window_new)(int) = nullptr;
    Ptr (*gtk_plug_new)(unsigned long) = nullptr;
    void (*gtk_window_set_default_size)(Ptr, int, int) = nullptr;
    void (*gtk_window_resize)(Ptr, int, int) = nullptr;
    void (*gtk_window_set_accept_focus)(Ptr, int) = nullptr;
    void (*gtk_window_set_focus_on_map)(Ptr, int) = nullptr;
    void (*gtk_container_add)(Ptr, Ptr) = nullptr;
    void (*gtk_widget_realize)(Ptr) = nullptr;
    void (*gtk_widget_show_all)(Ptr) = nullptr;
    void (*gtk_widget_hide)(Ptr) = nullptr;
    void (*gtk_widget_destroy)(Ptr) = nullptr;
    Ptr (*gtk_widget_get_window)(Ptr) = nullptr;
    void (*gdk_set_allowed_backends)(const char*) = nullptr;
    unsigned long (*gdk_x11_window_get_xid)(Ptr) = nullptr;
    void (*gtk_main)() = nullptr;
    void (*gtk_main_quit)() = nullptr;

    // GLib and GObject
    unsigned long (*g_signal_connect_data)(Ptr, const char*, Callback, Ptr, ClosureNotify, int) = nullptr;
    unsigned (*g_unix_fd_add)(int, unsigned, UnixFdSourceFunc, Ptr) = nullptr;
    unsigned (*g_timeout_add)(unsigned, SourceFunc, Ptr) = nullptr;
    int (*g_source_remove)(unsigned) = nullptr;
    void (*g_object_unref)(Ptr) = nullptr;
    void (*g_free)(Ptr) = nullptr;
    void (*g_error_free)(Ptr) = nullptr;
    Ptr (*g_cancellable_new)() = nullptr;
    void (*g_cancellable_cancel)(Ptr) = nullptr;

    // Web context, proxy and authentication
    Ptr (*webkit_website_data_manager_new)(const char*, ...) = nullptr;
    Ptr (*webkit_web_context_new_with_website_data_manager)(Ptr) = nullptr;
    void (*webkit_web_context_set_sandbox_enabled)(Ptr, int) = nullptr;
    int (*webkit_web_context_get_sandbox_enabled)(Ptr) = nullptr;
    void (*webkit_web_context_set_network_proxy_settings)(Ptr, int, Ptr) = nullptr;
    Ptr (*webkit_network_proxy_settings_new)(const char*, const char* const*) = nullptr;
    void (*webkit_network_proxy_settings_free)(Ptr) = nullptr;
    int (*webkit_authentication_request_is_for_proxy)(Ptr) = nullptr;
    int (*webkit_authentication_request_is_retry)(Ptr) = nullptr;
    void (*webkit_authentication_request_authenticate)(Ptr, Ptr) = nullptr;
    Ptr (*webkit_credential_new)(const char*, const char*, int) = nullptr;
    void (*webkit_credential_free)(Ptr) = nullptr;

    // Web view, user content and settings
    Ptr (*webkit_web_view_new_with_context)(Ptr) = nullptr;
    void (*webkit_web_view_load_uri)(Ptr, const char*) = nullptr;
    void (*webkit_web_view_load_html)(Ptr, const char*, const char*) = nullptr;
    const char* (*webkit_web_view_get_uri)(Ptr) = nullptr;
    int (*webkit_web_view_can_go_back)(Ptr) = nullptr;
    void (*webkit_web_view_go_back)(Ptr) = nullptr;
    void (*webkit_web_view_reload)(Ptr) = nullptr;
    Ptr (*webkit_web_view_get_settings)(Ptr) = nullptr;
    Ptr (*webkit_web_view_get_user_content_manager)(Ptr) = nullptr;
    int (*webkit_user_content_manager_register_script_message_handler_in_world)(Ptr, const char*,
                                                                                  const char*) = nullptr;
    void (*webkit_user_content_manager_remove_all_scripts)(Ptr) = nullptr;
    void (*webkit_user_content_manager_add_script)(Ptr, Ptr) = nullptr;
    Ptr (*webkit_user_script_new)(const char*, int, int, const char* const*, const char* const*) = nullptr;
    Ptr (*webkit_user_script_new_for_world)(const char*, int, int, const char*, const char* const*,
                                            const char* const*) = nullptr;
    void (*webkit_user_script_unref)(Ptr) = nullptr;
    void (*webkit_settings_set_user_agent)(Ptr, const char*) = nullptr;
    void (*webkit_settings_set_enable_developer_extras)(Ptr, int) = nullptr;
    void (*webkit_settings_set_enable_write_console_messages_to_stdout)(Ptr, int) = nullptr;

    // Script evaluation
    void (*webkit_web_view_run_javascript)(Ptr, const char*, Ptr, AsyncReadyCallback, Ptr) = nullptr;
    Ptr (*webkit_web_view_run_javascript_finish)(Ptr, Ptr, Ptr*) = nullptr;
    Ptr (*webkit_javascript_result_get_js_value)(Ptr) = nullptr;
    void (*webkit_javascript_result_unref)(Ptr) = nullptr;
    char* (*jsc_value_to_json)(Ptr, unsigned) = nullptr;
    int (*jsc_value_is_undefined)(Ptr) = nullptr;
    int (*jsc_value_is_null)(Ptr) = nullptr;

    // Policies, permissions, file chooser and downloads
    Ptr (*webkit_navigation_policy_decision_get_navigation_action)(Ptr) = nullptr;
    Ptr (*webkit_navigation_action_get_request)(Ptr) = nullptr;
    const char* (*webkit_uri_request_get_uri)(Ptr) = nullptr;
    void (*webkit_policy_decision_ignore)(Ptr) = nullptr;
    void (*webkit_permission_request_deny)(Ptr) = nullptr;
    void (*webkit_file_chooser_request_cancel)(Ptr) = nullptr;
    const char* const* (*webkit_file_chooser_request_get_mime_types)(Ptr) = nullptr;
    int (*webkit_file_chooser_request_get_select_multiple)(Ptr) = nullptr;
    void (*webkit_file_chooser_request_select_files)(Ptr, const char* const*) = nullptr;
    Ptr (*g_object_ref)(Ptr) = nullptr;
    void (*webkit_download_cancel)(Ptr) = nullptr;

    void* library = nullptr;
    // Set just before GTK is initialised; the library then stays loaded.
    std::uint8_t gtkInitialised = 0;
};

// Loads WebKitGTK 4.1, or 4.0 when 4.1 is not installed at all, and resolves
// every entry point. False (library unloaded) when the library or any entry
// point is missing.
bool loadWebKitGtk(WebKitGtkApi* api);

// Unloads the library unless GTK has been initialised from it.
void unloadWebKitGtk(WebKitGtkApi* api);

}  // namespace client_ui::webview
