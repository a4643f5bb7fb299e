// The WebKitGTK window with a test page and a recording dispatcher: the page's calls through
// window.__quenraInvoke, their answers and order, and the refusals of other origins.
#include "quenra/shell/webkit_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "packed_files.h"
#include "quenra/testing/temp_dir.h"

namespace quenra {
namespace {

// Served as /index.html: it loads /assets/app.js as a module and /assets/app.css, so whatever
// script use_script packs runs when the page loads.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Quenra</title>
<script type="module" crossorigin src="/assets/app.js"></script>
<link rel="stylesheet" crossorigin href="/assets/app.css"></head><body><div id="root"></div></body></html>)HTML";

// Fires every call at once without waiting, then reports how each one settled.
constexpr const char* kScript = R"JS(
const frameResult = new Promise((resolve) => {
  window.addEventListener("message", (e) => resolve(e.data));
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = "<script>fetch('quenra://app/ipc/from_frame', {method: 'POST', body: '{}'})" +
    ".then((r) => parent.postMessage('answered ' + r.status, '*'), () => parent.postMessage('blocked', '*'));<\/script>";
  document.body.appendChild(frame);
});
const calls = [
  window.__quenraInvoke("first", { n: 1 }),
  window.__quenraInvoke("nothing"),
  window.__quenraInvoke("fails", { n: 3 }),
  window.__quenraInvoke("nope", {}),
  window.__quenraInvoke("echo", { text: "ü \"quoted\"\n", list: [1.5, null] }),
  window.__quenraInvoke("last", { n: 6 }),
];
Promise.allSettled(calls).then(async (settled) => {
  const outcomes = settled.map((s) => s.status === "fulfilled" ? { value: s.value } : { reason: s.reason, type: typeof s.reason });
  const popup = window.open("quenra://app/other", "_blank");
  // A style sheet applies only when served as text/css (the module ran, so the script type is right).
  const style = getComputedStyle(document.body).color;
  const frame = await frameResult;
  await window.__quenraInvoke("report", { outcomes, popup: popup === null, style, frame });
  window.location.href = "https://example.com/";
  setTimeout(() => window.__quenraInvoke("still_here", { href: window.location.href }), 700);
});
)JS";

// Offers a file as the page's calibration export does: a blob behind a link with a file name.
constexpr const char* kDownloadScript = R"JS(
const url = URL.createObjectURL(new Blob(['{"version":1,"pistons":[]}'], { type: "application/json" }));
const link = document.createElement("a");
link.href = url;
link.download = "quenra-calibration.json";
document.body.appendChild(link);
link.click();
link.remove();
URL.revokeObjectURL(url);
)JS";

// A call whose arguments are over the bound, then one within it.
constexpr const char* kOversizedScript = R"JS(
const big = "x".repeat(16 * 1024 * 1024);
window.__quenraInvoke("too_big", { big }).then(() => "answered", (e) => "rejected: " + e).then((outcome) =>
  window.__quenraInvoke("report", { outcome }));
)JS";

// Reports every load of the page, so a test can count how often it was started.
constexpr const char* kLoadScript = R"JS(window.__quenraInvoke("loaded", {});)JS";

// Builds the app context from a packed page and records each command call whenever dispatch is the
// window's dispatcher.
class WindowBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { use_script(kScript); }
  void use_script(const char* script) {
    AssetTable table;
    table.add("/index.html", files.pack(kPage));
    table.add("/assets/app.js", files.pack(script));
    table.add("/assets/app.css", files.pack("body{color:rgb(1, 2, 3)}"));
    // The table's spans point into files, which is declared before context and so destroyed after
    // it.
    context = build_context(std::move(table));
  }
  // The window over this fixture's page; a call answers null unless `dispatcher` says otherwise.
  void open_window(Dispatcher dispatcher = [](std::string_view, std::string_view) {
    return CommandAnswer{true, "null"};
  }) {
    auto made = make_webkit_window(context, std::move(dispatcher), WindowOptions{});
    // gtest reports an exception thrown from a test body as a failure carrying this text.
    if (!made.ok()) throw std::runtime_error("no window: " + made.error());  // fails the test
    backend = std::move(*made);
  }

  // Answers kScript's commands; any name not listed fails with the not-found text that the page
  // then sees as the rejection reason.
  CommandAnswer dispatch(std::string_view command, std::string_view args) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread) << "commands run on the loop's thread";
    EXPECT_TRUE(ready_ran) << "no command before the ready hook";
    // in_flight is back to 0 before returning, so any value other than 1 here means a second call
    // entered while one was still running.
    EXPECT_EQ(++in_flight, 1) << "one command at a time";
    calls.emplace_back(command);
    CommandAnswer answer{false, "Command " + std::string(command) + " not found"};
    if (command == "first" || command == "last") answer = {true, R"({"ok":true})"};
    if (command == "nothing") answer = {true, "null"};
    if (command == "fails") answer = {false, "piston p-9 not found"};
    // Echoing the raw arguments lets the page check the round trip of quotes, a newline, a
    // non-ASCII letter and null.
    if (command == "echo") answer = {true, std::string(args)};
    if (command == "report") {
      report = nlohmann::json::parse(args);
      answer = {true, "null"};
    }
    if (command == "still_here") {
      still_here = nlohmann::json::parse(args);
      answer = {true, "null"};
      // request_quit only schedules the close on the loop, so this answer still goes back to the
      // page first.
      backend->request_quit();
    }
    --in_flight;
    return answer;
  }

  testing::PackedFiles files;
  AppContext context;
  std::unique_ptr<Backend> backend;
  // Taken at construction, on the thread that later calls run.
  std::thread::id main_thread = std::this_thread::get_id();
  bool ready_ran = false;
  int in_flight = 0;
  // Command names in arrival order, compared whole with the expected list.
  std::vector<std::string> calls;
  nlohmann::json report;
  nlohmann::json still_here;
};

// Ends the loop if the page never reports, so a broken bridge fails instead of hanging.
class Watchdog {
 public:
  // Waits up to limit for the destructor's signal; on timeout it sets fired_ and asks the backend
  // to quit, so the blocked run returns.
  Watchdog(Backend& backend, std::chrono::seconds limit)
      : thread_([this, &backend, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            backend.request_quit();
          }
        }) {}
  // done_ is set under the lock before notifying, so the thread either sees it in its predicate or
  // is woken by the notify, and join does not wait out the limit.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Atomic because the test thread reads it while the watchdog thread may still write it.
  std::atomic<bool> fired_{false};
  // Declared last so every member the thread uses exists before the thread starts.
  std::thread thread_;
};

TEST_F(WindowBridgeTest, PageCallsSettleInOrderWithResultsAndErrorTexts) {
  open_window([this](std::string_view c, std::string_view a) { return dispatch(c, a); });
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(60));
    // run returns 0 once the request_quit from still_here, or the watchdog, ends the loop.
    EXPECT_EQ(backend->run([this] { ready_ran = true; }), 0);
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "the page did not finish; calls so far: " << calls.size();

  // The six calls fired at once arrive in the page's order, then report and still_here; from_frame
  // never arrives because the sandboxed frame's fetch fails.
  const std::vector<std::string> expected{"first", "nothing", "fails", "nope", "echo", "last", "report", "still_here"};
  EXPECT_EQ(calls, expected) << "calls reach the back end in the page's order, and none from the frame";

  const auto& outcomes = report["outcomes"];
  ASSERT_EQ(outcomes.size(), 6u) << report.dump();
  EXPECT_EQ(outcomes[0], nlohmann::json::parse(R"({"value":{"ok":true}})"));
  EXPECT_EQ(outcomes[1], nlohmann::json::parse(R"({"value":null})"));
  // An error answer reaches the page as a rejection whose reason is the plain string, not an Error
  // object.
  EXPECT_EQ(outcomes[2], nlohmann::json::parse(R"({"reason":"piston p-9 not found","type":"string"})"));
  EXPECT_EQ(outcomes[3], nlohmann::json::parse(R"({"reason":"Command nope not found","type":"string"})"));
  EXPECT_EQ(outcomes[4]["value"], nlohmann::json::parse(R"({"text":"ü \"quoted\"\n","list":[1.5,null]})"));
  EXPECT_EQ(report["popup"], true) << "no new windows";
  EXPECT_EQ(report["style"], "rgb(1, 2, 3)");
  EXPECT_EQ(report["frame"], "blocked") << "a frame of another origin cannot call commands";
  // still_here runs 700 ms after the page set its location to another origin; the unchanged href
  // shows that decide-policy ignored that navigation.
  EXPECT_EQ(still_here["href"], "quenra://app/index.html") << "navigation to another origin is refused";
}

// The 16 MiB string in kOversizedScript puts the arguments over the bound; its report then tells
// how that call settled.
TEST_F(WindowBridgeTest, ACallOverTheBodyBoundIsRejectedAndTheNextOneServed) {
  use_script(kOversizedScript);
  std::vector<std::string> seen;
  std::string outcome;
  open_window([&](std::string_view command, std::string_view args) {
    seen.emplace_back(command);
    if (command == "report") {
      outcome = nlohmann::json::parse(args)["outcome"];
      backend->request_quit();
    }
    return CommandAnswer{true, "null"};
  });
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(60));
    backend->run([] {});
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "the page did not report";
  EXPECT_EQ(outcome, "rejected: command refused: the arguments are larger than 16 MiB");
  // Only report arrives: the oversized call was refused while its body was read, before it reached
  // the dispatcher.
  EXPECT_EQ(seen, std::vector<std::string>{"report"}) << "the oversized call never reached the commands";
}

// The visible top-level window that is not a dialog: the window "main".
GtkWindow* main_window() {
  // Keeps the last visible non-dialog toplevel in the list, or nullptr when none is shown.
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && !GTK_IS_DIALOG(item->data)) found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// Calls `check` on the loop every 100 ms until it returns true.
template <class F>
void poll_on_loop(F* check) {
  // check travels as a raw pointer, so it must stay alive until it returns true and the source is
  // removed.
  g_timeout_add(
      100, [](gpointer p) -> gboolean { return (*static_cast<F*>(p))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE; }, check);
}

// The page here has no listener for the failure event, so the window must show its own dialog.
TEST_F(WindowBridgeTest, AFailedDownloadTellsTheUserWhichFileAndWhy) {
  testing::TempDir tmp;
  // The download folder lies below a plain file, so the file cannot be written there.
  testing::write_file(tmp.path() / "blocked", "a file, not a folder");
  const std::filesystem::path folder = tmp.path() / "blocked" / "Downloads";
  // GLib reads the download directory from user-dirs.dirs under XDG_CONFIG_HOME, which this points
  // into the blocked path.
  testing::write_file(tmp.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  use_script(kDownloadScript);
  open_window();

  std::string text, detail;
  // Copies the texts of any visible message dialog; once it has text, it ends the loop and returns
  // true to stop polling.
  auto find_dialog = [&]() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
      gchar* primary = nullptr;
      gchar* secondary = nullptr;
      g_object_get(item->data, "text", &primary, "secondary-text", &secondary, nullptr);
      text = primary != nullptr ? primary : "";
      detail = secondary != nullptr ? secondary : "";
      g_free(primary);
      g_free(secondary);
      // The dialog's parent is the toplevel that holds the web view, passed on by
      // show_download_failure.
      EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(item->data)), main_window()) << "shown over the window";
    }
    g_list_free(toplevels);
    if (text.empty()) return false;
    backend->request_quit();
    return true;
  };
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(60));
    // Started from the ready hook, so polling runs before the page loads and its download begins.
    backend->run([&] { poll_on_loop(&find_dialog); });
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "no message about the failed download";
  EXPECT_EQ(text, "Quenra could not save quenra-calibration.json.");
  const std::string where = (folder / "quenra-calibration.json").string() + ": ";
  // rfind at position 0 returns 0 only when detail starts with the full path and the colon.
  EXPECT_EQ(detail.rfind(where, 0), 0u) << detail;
  EXPECT_GT(detail.size(), where.size()) << "and why: " << detail;
}

// The first crash reloads the page; a second one soon after shows a plain notice in the window
// and the page is not started a third time.
struct CrashWatch {
  Backend* backend = nullptr;
  int crashes = 0;
  // Whether a load was under way right after the first crash and right after the second, indexed
  // by crashes.
  bool reloading[2] = {false, false};
  std::string notice;
};

// Each load calls loaded, and the first two loads have their web process ended, so one reload must
// happen and the second crash must not cause another.
TEST_F(WindowBridgeTest, APageThatCrashesAgainIsNotReloadedInALoop) {
  use_script(kLoadScript);
  int loads = 0;
  WebKitWebView* view = nullptr;
  open_window([&](std::string_view command, std::string_view) {
    if (command == "loaded" && ++loads <= 2) {
      // The process is ended from an idle callback, after this command has answered; view is read
      // then, and the ready hook set it before the first load.
      g_idle_add(
          [](gpointer v) -> gboolean {
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(v));
            return G_SOURCE_REMOVE;
          },
          view);
    }
    return CommandAnswer{true, "null"};
  });

  // Looks right after the window has handled each crash: whether it started the page anew
  // (a reload is under way at once), and what the window then shows.
  CrashWatch watch;
  watch.backend = backend.get();
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(90));
    backend->run([&] {
      view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window())));
      // Connected after, so the window's own handler has already reloaded the page or put the
      // notice in place by the time this one looks.
      g_signal_connect_after(view, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer p) {
                               auto* watch = static_cast<CrashWatch*>(p);
                               // is_loading right after a crash is true only when the window's
                               // handler has started a reload.
                               if (watch->crashes < 2) watch->reloading[watch->crashes] = webkit_web_view_is_loading(v);
                               if (++watch->crashes < 2) return;
                               GtkWidget* child = gtk_bin_get_child(GTK_BIN(main_window()));
                               // This is the label that replaced the web view; any other child
                               // leaves notice empty and fails the checks below.
                               if (GTK_IS_LABEL(child)) watch->notice = gtk_label_get_text(GTK_LABEL(child));
                               watch->backend->request_quit();
                             }),
                             &watch);
    });
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "the page did not crash twice; loads: " << loads;
  EXPECT_EQ(loads, 2) << "started once more after the first crash";
  EXPECT_TRUE(watch.reloading[0]) << "the first crash starts the page anew";
  EXPECT_FALSE(watch.reloading[1]) << "the second crash does not";
  EXPECT_NE(watch.notice.find("The Quenra page stopped"), std::string::npos) << watch.notice;
  EXPECT_NE(watch.notice.find("Close Quenra and open it again"), std::string::npos) << watch.notice;
}

struct SizeProbe {
  GtkWindow* window = nullptr;
  Backend* backend = nullptr;
  int start_width = 0;
  int start_height = 0;
  int width = 0;
  int height = 0;
};

TEST_F(WindowBridgeTest, WindowHasItsTitleSizeMinimumAndIcon) {
  open_window();
  SizeProbe probe;
  probe.backend = backend.get();
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(60));
    backend->run([&] {
      probe.window = main_window();
      ASSERT_NE(probe.window, nullptr);
      EXPECT_STREQ(gtk_window_get_title(probe.window), "Quenra");
      // The size as first shown, which the handler below uses to tell the resize apart from
      // earlier configure events.
      gtk_window_get_size(probe.window, &probe.start_width, &probe.start_height);
      // The page's dark background from the first frame, before the page has loaded.
      GdkRGBA background{};
      // The background is set in create, before anything loads, so it reads the same before the
      // page exists.
      webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(probe.window))), &background);
      gchar* shown = gdk_rgba_to_string(&background);
      EXPECT_STREQ(shown, "rgb(13,15,19)");
      g_free(shown);
      GdkPixbuf* icon = gtk_window_get_icon(probe.window);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
      EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
      // Asking for less than the minimum gives the minimum, in each dimension: the size that
      // the display reports once it has resized the window.
      g_signal_connect(probe.window, "configure-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer p) -> gboolean {
                         auto* probe = static_cast<SizeProbe*>(p);
                         // A configure event may still carry the first size; only a changed size
                         // is taken as the resize.
                         if (event->width == probe->start_width && event->height == probe->start_height) {
                           return FALSE;  // not the resize yet
                         }
                         probe->width = event->width;
                         probe->height = event->height;
                         probe->backend->request_quit();
                         return FALSE;
                       }),
                       &probe);
      // 600 is under the minimum width and 800 is over the minimum height, so the expected size is
      // 1100 by 800.
      gtk_window_resize(probe.window, 600, 800);
    });
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "the window was never resized";
  // The configured default size, read before the resize.
  EXPECT_EQ(probe.start_width, 1440);
  EXPECT_EQ(probe.start_height, 900);
  EXPECT_EQ(probe.width, 1100);
  EXPECT_EQ(probe.height, 800);
}

}  // namespace
}  // namespace quenra
