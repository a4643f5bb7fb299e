#include "quenra/window/webkit_window.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include <unistd.h>

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "quenra/shell/ipc.h"
#include "quenra/shell/quit_signals.h"

namespace quenra::window {
namespace {

bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Our own origin exactly, or a URL below it ("quenra://app/..."); "quenra://app.evil/" is not.
bool is_own_url(std::string_view url) {
  if (!has_prefix(url, kPageOrigin)) return false;
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// A blob URL made by our own page ("blob:quenra://app/<uuid>"): how the page offers a file download.
bool is_own_blob_url(std::string_view url) {
  constexpr std::string_view blob = "blob:";
  return has_prefix(url, blob) && is_own_url(url.substr(blob.size()));
}

// Where a download goes: the user's download directory (else the home directory), under the
// suggested name; when that file exists, "name (1).ext", "name (2).ext", ... so nothing is
// overwritten. The directory is made first if need be, so that a download that cannot be
// written is known before it starts, with the system's own reason.
struct DownloadTarget {
  std::string path;   // the file's full path
  std::string error;  // why no file can be written there ("Not a directory"); empty when one can
};

DownloadTarget download_target(const char* suggested) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir == nullptr) dir = g_get_home_dir();
  gchar* base = g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name == "." || name == G_DIR_SEPARATOR_S) name = "download";
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const auto in_dir = [dir](const std::string& file) {
    gchar* path = g_build_filename(dir, file.c_str(), nullptr);
    std::string result = path;
    g_free(path);
    return result;
  };
  if (g_mkdir_with_parents(dir, 0755) != 0 || g_access(dir, W_OK) != 0) {
    const int error = errno;
    return {in_dir(name), g_strerror(error)};
  }
  for (int n = 0;; ++n) {
    std::string path = in_dir(n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || n >= 10000) return {std::move(path), ""};
  }
}

// The page's own background (--bg of its style sheet), painted by the window and the web view
// from the first frame so the window never shows a light empty view while the page loads.
constexpr GdkRGBA kPageBackground{13 / 255.0, 15 / 255.0, 19 / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: #0d0f13; }";

// A crash this soon after the one before means the page cannot run: it is not reloaded again.
constexpr gint64 kCrashAgainWithinUs = 60 * G_USEC_PER_SEC;

constexpr const char* kUnsavedLostText = "Changes that were not saved yet are lost; every saved record is kept.";

// A download that the window could not save: the file's full path (or, when it never had one,
// the suggested name) and the reason.
struct DownloadFailure {
  std::string path;
  std::string reason;

  // The window's own words for it: "Quenra could not save <file name>." and "<path>: <reason>".
  std::string text() const {
    std::string name = "the download";
    if (!path.empty()) {
      gchar* base = g_path_get_basename(path.c_str());
      name = base;
      g_free(base);
    }
    return "Quenra could not save " + name + ".";
  }
  std::string detail() const { return path.empty() ? reason : path + ": " + reason; }
};

constexpr const char* kDownloadFailureKey = "quenra-download-failure";
constexpr const char* kDownloadFailedKey = "quenra-download-failed";  // set once "failed" came

// Tells the page, which says it in its own message: an event named as the page's bridge module
// (ui/src/lib/bridge.ts) listens for, whose taking (preventDefault) means the page told the user.
constexpr const char* kTellPageDownloadFailed =
    "return !window.dispatchEvent(new CustomEvent(\"quenra-download-failed\", "
    "{ cancelable: true, detail: { path, reason } }));";

// The other end, on the same road: the file is written whole under its full path. Only this
// word lets the page say that the export worked.
constexpr const char* kTellPageDownloadFinished =
    "window.dispatchEvent(new CustomEvent(\"quenra-download-finished\", { detail: { path } }));";

// A message over the window that does not block the loop; it closes with its button.
void show_error(GtkWidget* parent, const std::string& text, const std::string& detail) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent != nullptr ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quenra");
  g_signal_connect(dialog, "response", G_CALLBACK(&gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void add_css(GtkWidget* widget, const char* css_text) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

class WebKitWindow;

// The window whose loop runs, closed by a quit signal; and whether one came before any ran.
// Both are touched only on the main thread, where the default context dispatches its sources.
WebKitWindow* g_running_window = nullptr;
bool g_quit_requested = false;

gboolean on_quit_signal(gpointer);

// Above the loop's first work (G_PRIORITY_HIGH), so a stop that came before the loop ran is
// taken on its first turn before anything else.
constexpr int kQuitPriority = G_PRIORITY_HIGH - 1;

class WebKitWindow final : public Backend {
 public:
  WebKitWindow(const AppContext& context, Dispatcher dispatcher, WindowOptions options)
      : context_(context), dispatcher_(std::move(dispatcher)), options_(options) {}

  ~WebKitWindow() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    if (detached_view_ != nullptr) g_object_unref(detached_view_);
    if (web_context_ != nullptr) g_object_unref(web_context_);
  }

  bool create(std::string& error) {
    if (!gtk_init_check(nullptr, nullptr)) {
      error = "cannot open the display";
      return false;
    }
    // The window's own dialogs (a failed download, a restarted page, the file chooser, printing)
    // in GTK's dark variant, to match the dark page they open over.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    const WindowConfig* config = nullptr;
    for (const WindowConfig& w : context_.windows) {
      if (w.label == context_.security.command_window) config = &w;
    }
    if (config == nullptr) {
      error = "no window \"" + context_.security.command_window + "\" is configured";
      return false;
    }
    start_uri_ = std::string(kPageOrigin) + "/" + config->page;

    // Ephemeral: the page keeps nothing in browser storage, so nothing is written for it.
    web_context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), &on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&on_automation_started), this);
    }

    // The page's downloads (the calibration backup) are saved by the window itself.
    g_signal_connect(web_context_, "download-started", G_CALLBACK(&on_download_started), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // The page reaches the commands with its own requests to this scheme (POST /ipc/<command>);
    // nothing is put into it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    webkit_web_view_set_background_color(view_, &kPageBackground);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&on_create), this);
    // The driver ends its session by closing the view; that closes the window, as the user would.
    g_signal_connect(view_, "close", G_CALLBACK(&on_view_close), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config->title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config->width, config->height);
    gtk_window_set_resizable(GTK_WINDOW(window_), config->resizable ? TRUE : FALSE);
    GdkGeometry hints{};
    hints.min_width = config->min_width;
    hints.min_height = config->min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    const WindowIcon& icon = context_.default_window_icon;
    if (!icon.rgba.empty()) {
      // Refers to the pixels in place; they are the program's constant data.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                   icon.height, icon.width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      g_object_unref(pixbuf);
    }
    add_css(window_, kWindowCss);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
    return true;
  }

  int run(const std::function<void()>& on_ready) override {
    catch_quit_signals();
    if (g_quit_requested) return 0;
    on_ready_ = &on_ready;
    g_running_window = this;
    // The loop's first work shows the window; a stop that came before the loop ran goes ahead
    // of it (kQuitPriority), and the window then never opens.
    const guint ready = g_idle_add_full(G_PRIORITY_HIGH, &on_loop_ready, this, nullptr);
    gtk_main();
    if (!ready_ran_) g_source_remove(ready);
    g_running_window = nullptr;
    return 0;
  }

  void request_quit() override { g_idle_add(&on_quit_request, this); }

  // Closing the window ends the loop ("destroy").
  void close() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

 private:
  static gboolean on_loop_ready(gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    self->ready_ran_ = true;
    gtk_widget_show_all(self->window_);
    (*self->on_ready_)();
    if (self->view_ == nullptr) return G_SOURCE_REMOVE;
    self->ready_ = true;  // only now can a command call reach the dispatcher
    webkit_web_view_load_uri(self->view_, self->start_uri_.c_str());
    return G_SOURCE_REMOVE;
  }

  static gboolean on_quit_request(gpointer self_ptr) {
    static_cast<WebKitWindow*>(self_ptr)->close();
    return G_SOURCE_REMOVE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  // Only the program's own page may be shown: other origins and new windows are refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string_view target = uri != nullptr ? uri : "";
      if (is_own_url(target) || is_own_blob_url(target) || target == "about:blank" || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    return FALSE;
  }

  static void on_view_close(WebKitWebView*, gpointer self_ptr) { static_cast<WebKitWindow*>(self_ptr)->close(); }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
    webkit_download_set_allow_overwrite(download, FALSE);  // a file that appears meanwhile fails the download
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(&on_download_failed), self_ptr);
    g_signal_connect(download, "finished", G_CALLBACK(&on_download_finished), self_ptr);
  }

  // A download that cannot be written is cancelled before it starts; its "failed" then tells
  // the system's reason instead of the cancel.
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    DownloadTarget target = download_target(suggested);
    gchar* uri = target.error.empty() ? g_filename_to_uri(target.path.c_str(), nullptr, nullptr) : nullptr;
    if (uri == nullptr) {
      if (target.error.empty()) target.error = "not a name the file system can take";
      g_object_set_data_full(G_OBJECT(download), kDownloadFailureKey,
                             new DownloadFailure{std::move(target.path), std::move(target.error)},
                             [](gpointer failure) { delete static_cast<DownloadFailure*>(failure); });
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  // The page learns here that no file came of its download, and says so in its own message.
  // Only when the page does not take the word does the window show its own message.
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    g_object_set_data(G_OBJECT(download), kDownloadFailedKey, GINT_TO_POINTER(1));
    auto* failure = new DownloadFailure;
    if (const auto* known =
            static_cast<const DownloadFailure*>(g_object_get_data(G_OBJECT(download), kDownloadFailureKey))) {
      *failure = *known;
    } else {
      failure->reason =
          error != nullptr && error->message != nullptr && *error->message != '\0' ? error->message : "unknown error";
      if (const char* uri = webkit_download_get_destination(download)) {
        gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
        failure->path = path != nullptr ? path : uri;
        g_free(path);
      } else if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        const char* suggested = webkit_uri_response_get_suggested_filename(response);
        failure->path = suggested != nullptr ? suggested : "";
      }
    }
    std::fprintf(stderr, "quenra: %s %s\n", failure->text().c_str(), failure->detail().c_str());
    if (self->view_ == nullptr || !self->ready_) return show_download_failure(self->window_, failure);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "path", "s", failure->path.c_str());
    g_variant_dict_insert(&args, "reason", "s", failure->reason.c_str());
    webkit_web_view_call_async_javascript_function(self->view_, kTellPageDownloadFailed, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, &on_page_told, failure);
  }

  // "finished" comes after "failed" too; only a download that did not fail has its file.
  static void on_download_finished(WebKitDownload* download, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    if (g_object_get_data(G_OBJECT(download), kDownloadFailedKey) != nullptr) return;
    const char* uri = webkit_download_get_destination(download);
    gchar* path = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    if (path != nullptr && self->view_ != nullptr && self->ready_) {
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "path", "s", path);
      webkit_web_view_call_async_javascript_function(self->view_, kTellPageDownloadFinished, -1,
                                                     g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
    }
    g_free(path);
  }

  static void on_page_told(GObject* view, GAsyncResult* result, gpointer failure_ptr) {
    auto* failure = static_cast<DownloadFailure*>(failure_ptr);
    JSCValue* taken = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const bool told = taken != nullptr && jsc_value_is_boolean(taken) && jsc_value_to_boolean(taken);
    if (taken != nullptr) g_object_unref(taken);
    if (told) {
      delete failure;
      return;
    }
    show_download_failure(GTK_WIDGET(view), failure);
  }

  // The window's own message, over the window that holds `widget` (if any): which file, and why.
  static void show_download_failure(GtkWidget* widget, DownloadFailure* failure) {
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    if (top != nullptr && !GTK_IS_WINDOW(top)) top = nullptr;
    show_error(top, failure->text(), failure->detail());
    delete failure;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A crashed page is started anew once; if it crashes again soon, it cannot run, and reloading
  // it again would only loop: the window then shows a plain notice instead of the page.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    const gint64 now = g_get_monotonic_time();
    const bool again = self->last_crash_us_ != 0 && now - self->last_crash_us_ < kCrashAgainWithinUs;
    self->last_crash_us_ = now;
    if (again) {
      std::fprintf(stderr, "quenra: the page's web process ended again; the page is not reloaded\n");
      self->show_page_stopped();
      return;
    }
    std::fprintf(stderr, "quenra: the page's web process ended; reloading the page\n");
    webkit_web_view_reload(view);
    if (self->window_ != nullptr) {
      show_error(self->window_, "The Quenra page stopped and was started anew.", kUnsavedLostText);
    }
  }

  // Takes the web view out of the window (kept alive: the driver and the scheme handler may still
  // hold it) and puts a plain label in its place; no web process is needed to show it.
  void show_page_stopped() {
    if (window_ == nullptr || detached_view_ != nullptr) return;
    ready_ = false;
    detached_view_ = GTK_WIDGET(g_object_ref(view_));
    gtk_container_remove(GTK_CONTAINER(window_), detached_view_);
    const std::string text = std::string("The Quenra page stopped, and stopped again after it was started anew.\n\n") +
                             kUnsavedLostText + "\nClose Quenra and open it again to start again.";
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_set_name(label, "page-stopped");
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    add_css(label, "label { color: #e6e8eb; font-size: 15px; }");
    gtk_container_add(GTK_CONTAINER(window_), label);
    gtk_widget_show(label);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    const AppContext& context = static_cast<WebKitWindow*>(self_ptr)->context_;
    const SemanticVersion& version = context.package.version;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context.identity.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), self_ptr);
  }

  // The driver's session takes the one window; the program opens no others.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    if (self->view_handed_to_driver_ || self->view_ == nullptr) return nullptr;
    self->view_handed_to_driver_ = true;
    return self->view_;
  }

  // A command call must come from the program's page shown in the window "main": the request's
  // web view is ours, the view shows our origin, and the request's Origin (or, for same-origin
  // requests that carry none, its Referer) is our origin.
  bool call_allowed(WebKitURISchemeRequest* request) const {
    if (webkit_uri_scheme_request_get_web_view(request) != view_ || view_ == nullptr) return false;
    const char* shown = webkit_web_view_get_uri(view_);
    if (shown == nullptr || !is_own_url(shown)) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return false;
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) return origin == kPageOrigin;
    const char* referer = soup_message_headers_get_one(headers, "Referer");
    return referer != nullptr && is_own_url(referer) && std::string_view(referer).size() > kPageOrigin.size();
  }

  // The call's arguments, or none when they are larger than `bound`, the command's own: reading
  // stops there, so such a body is never held whole.
  static std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t bound) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    char chunk[16384];
    bool too_large = false;
    for (;;) {
      const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
      if (n <= 0) break;
      if (static_cast<std::size_t>(n) > bound - body.size()) {
        too_large = true;
        break;
      }
      body.append(chunk, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    if (too_large) return std::nullopt;
    return body;
  }

  // Hands the reply to the page. With a `place` for its body (a string made before the call ran)
  // the body is moved there and given over as it is, not copied: after a writing call's commit
  // nothing is made then but GLib's and WebKit's own small objects, and GLib ends the program
  // rather than fail to make one, so the page is never told a refusal of a call that was stored.
  static void respond(WebKitURISchemeRequest* request, Reply reply, std::string* place = nullptr) {
    GBytes* bytes = nullptr;
    if (place != nullptr) {
      *place = std::move(reply.body);
      bytes = g_bytes_new_with_free_func(
          place->data(), place->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, place);
    } else {
      bytes = g_bytes_new(reply.body.data(), reply.body.size());
    }
    const gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebKitWindow*>(self_ptr);
    const char* uri_text = webkit_uri_scheme_request_get_uri(request);
    const char* path_text = webkit_uri_scheme_request_get_path(request);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view path = path_text != nullptr ? path_text : "";
    const std::string_view method = method_text != nullptr ? method_text : "GET";
    if (uri_text == nullptr || !is_own_url(uri_text)) {
      respond(request, text_reply(404, "not found"));
      return;
    }
    if (has_prefix(path, kIpcPrefix)) {
      if (method != "POST") return respond(request, ipc_refusal(405, "commands are sent with POST"));
      if (!self->call_allowed(request))
        return respond(request, ipc_refusal(403, "command refused: not the program's page"));
      if (!self->ready_) return respond(request, ipc_refusal(503, "the program is not ready yet"));
      const IpcCommand command = ipc_command(self->dispatcher_, path.substr(kIpcPrefix.size()));
      const std::size_t bound = command.facts.body_bound;
      const std::optional<std::string> body = read_body(request, bound);
      if (!body) return respond(request, oversized_ipc_refusal(bound));
      std::string* place = new (std::nothrow) std::string;  // without one, the body is copied
      return respond(request, answer_ipc(self->dispatcher_, command.name, *body).reply, place);
    }
    if (method != "GET" && method != "HEAD") {
      respond(request, text_reply(405, "method not allowed"));
      return;
    }
    respond(request, answer_page(self->context_.assets, path));
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  WindowOptions options_;
  std::string start_uri_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  const std::function<void()>* on_ready_ = nullptr;
  GtkWidget* detached_view_ = nullptr;  // the web view after the page stopped for good
  gint64 last_crash_us_ = 0;
  bool ready_ = false;
  bool ready_ran_ = false;
  bool view_handed_to_driver_ = false;
};

gboolean on_quit_signal(gpointer) {
  g_quit_requested = true;
  if (g_running_window != nullptr) g_running_window->close();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_quit_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GLib's handler, which any thread may run: it only wakes the loop, whose turn closes the
    // window. No thread holds the two signals then, so nothing the window starts (WebKit's
    // processes, a session or accessibility bus) inherits them held and lives on past the stop
    // that its own parent sends it. Opened once the handler is in place: one that a launcher
    // kept pending for us then runs it, instead of killing the program.
    g_unix_signal_add_full(kQuitPriority, SIGTERM, &on_quit_signal, nullptr, nullptr);
    g_unix_signal_add_full(kQuitPriority, SIGINT, &on_quit_signal, nullptr, nullptr);
    open_quit_signals();
  });
}

Result<std::unique_ptr<Backend>> make_webkit_window(const AppContext& context, Dispatcher dispatcher,
                                                    WindowOptions options) {
  auto window = std::make_unique<WebKitWindow>(context, std::move(dispatcher), options);
  std::string error;
  if (!window->create(error)) return Err{error};
  return std::unique_ptr<Backend>(std::move(window));
}

}  // namespace quenra::window
