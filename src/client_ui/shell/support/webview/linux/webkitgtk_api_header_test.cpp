// Checks at compile time that every entry point of the host's WebKitGTK
// table has the shape of the real declaration: the same number of
// arguments, variadic or not, and the same sizes of result and arguments.
// The host itself never includes these headers.
#include <gtest/gtest.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>

#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"

namespace client_ui::webview {
namespace {

// sizeof(void) is not valid C++, so a void result is given the size 0. No real type has that size,
// which keeps a void result apart from an int one: 0 against 4.
template <typename T>
constexpr std::size_t sizeOrZero() {
    // The test has to be if constexpr: the branch not taken is dropped for the given T, whereas a
    // plain if would still compile sizeof(void).
    if constexpr (std::is_void_v<T>) {
        return 0;
    } else {
        return sizeof(T);
    }
}

// Declared without a body, so that a type which is not a function type, such as a pointer to a
// function, stops the build instead of being compared by accident.
template <typename F>
struct Shape;

// Matches functions with a fixed argument list and takes the result and argument types apart by
// deduction.
template <typename R, typename... A>
struct Shape<R(A...)> {
    static constexpr bool variadic = false;
    static constexpr std::size_t result = sizeOrZero<R>();
    // One size per argument, in declaration order. On 64-bit Linux gtk_window_set_default_size,
    // which takes a window pointer and two ints, gives {8, 4, 4} and a result of 0. A function
    // without arguments gives an empty array.
    static constexpr std::array<std::size_t, sizeof...(A)> arguments{sizeof(A)...};
};

// A C variadic function has a type of its own that the specialization above does not match, hence
// this second one. Just the named arguments reach the array; what is passed through the ellipsis
// has no declared type to measure.
template <typename R, typename... A>
struct Shape<R(A..., ...)> {
    static constexpr bool variadic = true;
    static constexpr std::size_t result = sizeOrZero<R>();
    static constexpr std::array<std::size_t, sizeof...(A)> arguments{sizeof(A)...};
};

// Left without a body for the same reason as Shape: a constant that is not a pointer to a data
// member of WebKitGtkApi has no type here and fails to compile.
template <auto Member>
struct EntryOf;

// F is deduced from the member pointer itself, so the assertions need not repeat the member's
// type. The table stores function pointers while decltype of a header function gives a bare
// function type; removing the pointer brings both sides to the form that Shape accepts.
template <typename F, F WebKitGtkApi::*Member>
struct EntryOf<Member> {
    using type = std::remove_pointer_t<F>;
};

// Turns the address of a table member into its function type. If a member is renamed or removed,
// the assertion naming it stops compiling, so the check cannot silently go missing.
template <auto Member>
using EntryType = typename EntryOf<Member>::type;

// Compares sizes, not types: a void* in the table matches a GtkWindow* in the header, while a long
// in place of an int fails (8 against 4 bytes on 64-bit Linux). Two arguments of equal size look
// alike here, so their order and meaning must be checked by reading the header.
template <typename Real, typename Ours>
constexpr bool sameShape() {
    using A = Shape<Real>;
    using B = Shape<Ours>;
    // The counts must be found equal before the loop, which uses the count of A to index the
    // arrays of both sides.
    if (A::variadic != B::variadic || A::result != B::result || A::arguments.size() != B::arguments.size()) {
        return false;
    }
    // With no arguments the loop does not run and the result is true, as for gtk_main.
    for (std::size_t i = 0; i < A::arguments.size(); ++i) {
        if (A::arguments[i] != B::arguments[i]) return false;
    }
    return true;
}

// The leading :: picks the header's global function, and decltype only reads its type, so nothing
// is called. The text of each assertion is the entry's name, which tells from the build error
// which declaration differs. A member added to WebKitGtkApi is checked only once an assertion for
// it is added to this list.
static_assert(sameShape<decltype(::gtk_init_check), EntryType<&WebKitGtkApi::gtk_init_check>>(), "gtk_init_check");
static_assert(sameShape<decltype(::gtk_window_new), EntryType<&WebKitGtkApi::gtk_window_new>>(), "gtk_window_new");
// gtk_plug_new takes an X11 window id, an unsigned long in Xlib: 8 bytes on 64-bit Linux, so a
// 32-bit integer in the table would fail here.
static_assert(sameShape<decltype(::gtk_plug_new), EntryType<&WebKitGtkApi::gtk_plug_new>>(), "gtk_plug_new");
static_assert(
    sameShape<decltype(::gtk_window_set_default_size), EntryType<&WebKitGtkApi::gtk_window_set_default_size>>(),
    "gtk_window_set_default_size");
static_assert(sameShape<decltype(::gtk_window_resize), EntryType<&WebKitGtkApi::gtk_window_resize>>(),
              "gtk_window_resize");
// gboolean is an int in GLib. A C++ bool in the table would be 1 byte against 4 and fail, here and
// in the other entries that take or return a gboolean.
static_assert(
    sameShape<decltype(::gtk_window_set_accept_focus), EntryType<&WebKitGtkApi::gtk_window_set_accept_focus>>(),
    "gtk_window_set_accept_focus");
static_assert(
    sameShape<decltype(::gtk_window_set_focus_on_map), EntryType<&WebKitGtkApi::gtk_window_set_focus_on_map>>(),
    "gtk_window_set_focus_on_map");
static_assert(sameShape<decltype(::gtk_container_add), EntryType<&WebKitGtkApi::gtk_container_add>>(),
              "gtk_container_add");
static_assert(sameShape<decltype(::gtk_widget_realize), EntryType<&WebKitGtkApi::gtk_widget_realize>>(),
              "gtk_widget_realize");
static_assert(sameShape<decltype(::gtk_widget_show_all), EntryType<&WebKitGtkApi::gtk_widget_show_all>>(),
              "gtk_widget_show_all");
static_assert(sameShape<decltype(::gtk_widget_hide), EntryType<&WebKitGtkApi::gtk_widget_hide>>(), "gtk_widget_hide");
static_assert(sameShape<decltype(::gtk_widget_destroy), EntryType<&WebKitGtkApi::gtk_widget_destroy>>(),
              "gtk_widget_destroy");
static_assert(sameShape<decltype(::gtk_widget_get_window), EntryType<&WebKitGtkApi::gtk_widget_get_window>>(),
              "gtk_widget_get_window");
static_assert(sameShape<decltype(::gdk_set_allowed_backends), EntryType<&WebKitGtkApi::gdk_set_allowed_backends>>(),
              "gdk_set_allowed_backends");
// The other direction of the same X11 id: here the unsigned long is the result, so it is the
// result size that guards against a narrower type.
static_assert(sameShape<decltype(::gdk_x11_window_get_xid), EntryType<&WebKitGtkApi::gdk_x11_window_get_xid>>(),
              "gdk_x11_window_get_xid");
static_assert(sameShape<decltype(::gtk_main), EntryType<&WebKitGtkApi::gtk_main>>(), "gtk_main");
static_assert(sameShape<decltype(::gtk_main_quit), EntryType<&WebKitGtkApi::gtk_main_quit>>(), "gtk_main_quit");
// The handler id returned is a gulong, 8 bytes on 64-bit Linux, unlike the 4-byte guint ids of the
// GLib sources below. The last argument is an enum, giving {8, 8, 8, 8, 8, 4}.
static_assert(sameShape<decltype(::g_signal_connect_data), EntryType<&WebKitGtkApi::g_signal_connect_data>>(),
              "g_signal_connect_data");
// Declared in glib-unix.h, which glib.h does not bring in, hence the separate include. The
// descriptor and the condition flags are 4 bytes each, the callback and its data 8: {4, 4, 8, 8}.
static_assert(sameShape<decltype(::g_unix_fd_add), EntryType<&WebKitGtkApi::g_unix_fd_add>>(), "g_unix_fd_add");
static_assert(sameShape<decltype(::g_timeout_add), EntryType<&WebKitGtkApi::g_timeout_add>>(), "g_timeout_add");
// The gboolean result counts even where a caller ignores it: a table entry returning void would
// compare 0 with 4 and fail.
static_assert(sameShape<decltype(::g_source_remove), EntryType<&WebKitGtkApi::g_source_remove>>(), "g_source_remove");
static_assert(sameShape<decltype(::g_object_unref), EntryType<&WebKitGtkApi::g_object_unref>>(), "g_object_unref");
static_assert(sameShape<decltype(::g_free), EntryType<&WebKitGtkApi::g_free>>(), "g_free");
static_assert(sameShape<decltype(::g_error_free), EntryType<&WebKitGtkApi::g_error_free>>(), "g_error_free");
static_assert(sameShape<decltype(::g_cancellable_new), EntryType<&WebKitGtkApi::g_cancellable_new>>(),
              "g_cancellable_new");
static_assert(sameShape<decltype(::g_cancellable_cancel), EntryType<&WebKitGtkApi::g_cancellable_cancel>>(),
              "g_cancellable_cancel");
// A variadic function: its one named argument is the first property name, and the rest of the
// property list goes through the ellipsis. An entry with a fixed list of pointers would fail on
// the variadic flag, which matters because the calling convention can differ between the two
// kinds.
static_assert(
    sameShape<decltype(::webkit_website_data_manager_new), EntryType<&WebKitGtkApi::webkit_website_data_manager_new>>(),
    "webkit_website_data_manager_new");
static_assert(sameShape<decltype(::webkit_web_context_new_with_website_data_manager),
                        EntryType<&WebKitGtkApi::webkit_web_context_new_with_website_data_manager>>(),
              "webkit_web_context_new_with_website_data_manager");
static_assert(sameShape<decltype(::webkit_web_context_set_sandbox_enabled),
                        EntryType<&WebKitGtkApi::webkit_web_context_set_sandbox_enabled>>(),
              "webkit_web_context_set_sandbox_enabled");
static_assert(sameShape<decltype(::webkit_web_context_get_sandbox_enabled),
                        EntryType<&WebKitGtkApi::webkit_web_context_get_sandbox_enabled>>(),
              "webkit_web_context_get_sandbox_enabled");
// The table loads these older entry points on purpose: their shapes are
// checked all the same.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static_assert(sameShape<decltype(::webkit_web_context_set_network_proxy_settings),
                        EntryType<&WebKitGtkApi::webkit_web_context_set_network_proxy_settings>>(),
              "webkit_web_context_set_network_proxy_settings");
// Ends the suppression right after the one assertion that needs it, so that a deprecated function
// named further down still gives its warning. Each begin needs its end, since the pair saves and
// restores the compiler's diagnostic state.
G_GNUC_END_IGNORE_DEPRECATIONS
static_assert(sameShape<decltype(::webkit_network_proxy_settings_new),
                        EntryType<&WebKitGtkApi::webkit_network_proxy_settings_new>>(),
              "webkit_network_proxy_settings_new");
static_assert(sameShape<decltype(::webkit_network_proxy_settings_free),
                        EntryType<&WebKitGtkApi::webkit_network_proxy_settings_free>>(),
              "webkit_network_proxy_settings_free");
static_assert(sameShape<decltype(::webkit_authentication_request_is_for_proxy),
                        EntryType<&WebKitGtkApi::webkit_authentication_request_is_for_proxy>>(),
              "webkit_authentication_request_is_for_proxy");
static_assert(sameShape<decltype(::webkit_authentication_request_is_retry),
                        EntryType<&WebKitGtkApi::webkit_authentication_request_is_retry>>(),
              "webkit_authentication_request_is_retry");
static_assert(sameShape<decltype(::webkit_authentication_request_authenticate),
                        EntryType<&WebKitGtkApi::webkit_authentication_request_authenticate>>(),
              "webkit_authentication_request_authenticate");
// Two strings and a persistence enum: {8, 8, 4}, with a pointer as result.
static_assert(sameShape<decltype(::webkit_credential_new), EntryType<&WebKitGtkApi::webkit_credential_new>>(),
              "webkit_credential_new");
static_assert(sameShape<decltype(::webkit_credential_free), EntryType<&WebKitGtkApi::webkit_credential_free>>(),
              "webkit_credential_free");
// The header returns a GtkWidget*, not a WebKitWebView*; the check passes with either in the
// table, as pointers have one size here.
static_assert(sameShape<decltype(::webkit_web_view_new_with_context),
                        EntryType<&WebKitGtkApi::webkit_web_view_new_with_context>>(),
              "webkit_web_view_new_with_context");
static_assert(sameShape<decltype(::webkit_web_view_load_uri), EntryType<&WebKitGtkApi::webkit_web_view_load_uri>>(),
              "webkit_web_view_load_uri");
static_assert(sameShape<decltype(::webkit_web_view_load_html), EntryType<&WebKitGtkApi::webkit_web_view_load_html>>(),
              "webkit_web_view_load_html");
static_assert(sameShape<decltype(::webkit_web_view_get_uri), EntryType<&WebKitGtkApi::webkit_web_view_get_uri>>(),
              "webkit_web_view_get_uri");
static_assert(
    sameShape<decltype(::webkit_web_view_can_go_back), EntryType<&WebKitGtkApi::webkit_web_view_can_go_back>>(),
    "webkit_web_view_can_go_back");
static_assert(sameShape<decltype(::webkit_web_view_go_back), EntryType<&WebKitGtkApi::webkit_web_view_go_back>>(),
              "webkit_web_view_go_back");
static_assert(sameShape<decltype(::webkit_web_view_reload), EntryType<&WebKitGtkApi::webkit_web_view_reload>>(),
              "webkit_web_view_reload");
static_assert(
    sameShape<decltype(::webkit_web_view_get_settings), EntryType<&WebKitGtkApi::webkit_web_view_get_settings>>(),
    "webkit_web_view_get_settings");
static_assert(sameShape<decltype(::webkit_web_view_get_user_content_manager),
                        EntryType<&WebKitGtkApi::webkit_web_view_get_user_content_manager>>(),
              "webkit_web_view_get_user_content_manager");
// The world name is a third argument after the manager and the handler name, and the result is a
// gboolean.
static_assert(
    sameShape<decltype(::webkit_user_content_manager_register_script_message_handler_in_world),
              EntryType<&WebKitGtkApi::webkit_user_content_manager_register_script_message_handler_in_world>>(),
    "webkit_user_content_manager_register_script_message_handler_in_world");
static_assert(sameShape<decltype(::webkit_user_content_manager_remove_all_scripts),
                        EntryType<&WebKitGtkApi::webkit_user_content_manager_remove_all_scripts>>(),
              "webkit_user_content_manager_remove_all_scripts");
static_assert(sameShape<decltype(::webkit_user_content_manager_add_script),
                        EntryType<&WebKitGtkApi::webkit_user_content_manager_add_script>>(),
              "webkit_user_content_manager_add_script");
static_assert(sameShape<decltype(::webkit_user_script_new), EntryType<&WebKitGtkApi::webkit_user_script_new>>(),
              "webkit_user_script_new");
// Takes a world name between the injection time and the two URL lists, so it has six arguments
// against the five of webkit_user_script_new. Mixing up the two declarations therefore fails on
// the count.
static_assert(sameShape<decltype(::webkit_user_script_new_for_world),
                        EntryType<&WebKitGtkApi::webkit_user_script_new_for_world>>(),
              "webkit_user_script_new_for_world");
static_assert(sameShape<decltype(::webkit_user_script_unref), EntryType<&WebKitGtkApi::webkit_user_script_unref>>(),
              "webkit_user_script_unref");
static_assert(
    sameShape<decltype(::webkit_settings_set_user_agent), EntryType<&WebKitGtkApi::webkit_settings_set_user_agent>>(),
    "webkit_settings_set_user_agent");
static_assert(sameShape<decltype(::webkit_settings_set_enable_developer_extras),
                        EntryType<&WebKitGtkApi::webkit_settings_set_enable_developer_extras>>(),
              "webkit_settings_set_enable_developer_extras");
static_assert(sameShape<decltype(::webkit_settings_set_enable_write_console_messages_to_stdout),
                        EntryType<&WebKitGtkApi::webkit_settings_set_enable_write_console_messages_to_stdout>>(),
              "webkit_settings_set_enable_write_console_messages_to_stdout");
// Naming a deprecated function inside decltype is enough to draw the warning, although it is never
// called, so this pair needs the suppression too.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static_assert(
    sameShape<decltype(::webkit_web_view_run_javascript), EntryType<&WebKitGtkApi::webkit_web_view_run_javascript>>(),
    "webkit_web_view_run_javascript");
static_assert(sameShape<decltype(::webkit_web_view_run_javascript_finish),
                        EntryType<&WebKitGtkApi::webkit_web_view_run_javascript_finish>>(),
              "webkit_web_view_run_javascript_finish");
G_GNUC_END_IGNORE_DEPRECATIONS
static_assert(sameShape<decltype(::webkit_javascript_result_get_js_value),
                        EntryType<&WebKitGtkApi::webkit_javascript_result_get_js_value>>(),
              "webkit_javascript_result_get_js_value");
static_assert(
    sameShape<decltype(::webkit_javascript_result_unref), EntryType<&WebKitGtkApi::webkit_javascript_result_unref>>(),
    "webkit_javascript_result_unref");
// The second argument is the indentation, a 4-byte guint: {8, 4}.
static_assert(sameShape<decltype(::jsc_value_to_json), EntryType<&WebKitGtkApi::jsc_value_to_json>>(),
              "jsc_value_to_json");
static_assert(sameShape<decltype(::jsc_value_is_undefined), EntryType<&WebKitGtkApi::jsc_value_is_undefined>>(),
              "jsc_value_is_undefined");
static_assert(sameShape<decltype(::jsc_value_is_null), EntryType<&WebKitGtkApi::jsc_value_is_null>>(),
              "jsc_value_is_null");
static_assert(sameShape<decltype(::webkit_navigation_policy_decision_get_navigation_action),
                        EntryType<&WebKitGtkApi::webkit_navigation_policy_decision_get_navigation_action>>(),
              "webkit_navigation_policy_decision_get_navigation_action");
static_assert(sameShape<decltype(::webkit_navigation_action_get_request),
                        EntryType<&WebKitGtkApi::webkit_navigation_action_get_request>>(),
              "webkit_navigation_action_get_request");
static_assert(sameShape<decltype(::webkit_uri_request_get_uri), EntryType<&WebKitGtkApi::webkit_uri_request_get_uri>>(),
              "webkit_uri_request_get_uri");
static_assert(
    sameShape<decltype(::webkit_policy_decision_ignore), EntryType<&WebKitGtkApi::webkit_policy_decision_ignore>>(),
    "webkit_policy_decision_ignore");
static_assert(
    sameShape<decltype(::webkit_permission_request_deny), EntryType<&WebKitGtkApi::webkit_permission_request_deny>>(),
    "webkit_permission_request_deny");
static_assert(sameShape<decltype(::webkit_file_chooser_request_cancel),
                        EntryType<&WebKitGtkApi::webkit_file_chooser_request_cancel>>(),
              "webkit_file_chooser_request_cancel");
static_assert(sameShape<decltype(::webkit_file_chooser_request_get_mime_types),
                        EntryType<&WebKitGtkApi::webkit_file_chooser_request_get_mime_types>>(),
              "webkit_file_chooser_request_get_mime_types");
static_assert(sameShape<decltype(::webkit_file_chooser_request_get_select_multiple),
                        EntryType<&WebKitGtkApi::webkit_file_chooser_request_get_select_multiple>>(),
              "webkit_file_chooser_request_get_select_multiple");
static_assert(sameShape<decltype(::webkit_file_chooser_request_select_files),
                        EntryType<&WebKitGtkApi::webkit_file_chooser_request_select_files>>(),
              "webkit_file_chooser_request_select_files");
// GLib may also define g_object_ref as a function-like macro. It expands only when an opening
// parenthesis follows the name, so both uses here still mean the real function and the table
// member.
static_assert(sameShape<decltype(::g_object_ref), EntryType<&WebKitGtkApi::g_object_ref>>(), "g_object_ref");
static_assert(sameShape<decltype(::webkit_download_cancel), EntryType<&WebKitGtkApi::webkit_download_cancel>>(),
              "webkit_download_cancel");

// Has nothing left to check at run time: if an assertion above fails, the program is not built at
// all. It gives the test runner a case to report.
TEST(WebKitGtkApiHeaders, EntryPointsMatchTheRealDeclarations) { SUCCEED() << "checked at compile time"; }

}  // namespace
}  // namespace client_ui::webview
