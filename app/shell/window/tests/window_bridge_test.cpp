// The WebKitGTK window with a test page and a recording dispatcher: the bytes that the page's
// command requests are answered with, the refusals of other origins, the program's own page
// reaching the commands through the window's scheme, a page file refused for want of memory and
// served once it is back, and what a download's end tells.
#include "quenra/window/webkit_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "packed_files.h"
#include "quenra/shell/embedded_assets.h"
#include "quenra/testing/temp_dir.h"

namespace quenra::window {
namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Quenra</title>
<script type="module" crossorigin src="/assets/app.js"></script>
<link rel="stylesheet" crossorigin href="/assets/app.css"></head><body><div id="root"></div></body></html>)HTML";

// A command request as any page makes it, and its answer as the scheme gave it: the status
// and the body's text unparsed (how the page's module reads them is its own test).
constexpr const char* kPost = R"JS(
const post = async (name, body) => {
  const r = await fetch("/ipc/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body });
  return { status: r.status, body: await r.text() };
};
)JS";

// Calls one after another, then reports their answers and what else the page met.
constexpr const char* kScript = R"JS(
const frameResult = new Promise((resolve) => {
  window.addEventListener("message", (e) => resolve(e.data));
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = "<script>fetch('quenra://app/ipc/from_frame', {method: 'POST', body: '{}'})" +
    ".then((r) => parent.postMessage('answered ' + r.status, '*'), () => parent.postMessage('blocked', '*'));<\/script>";
  document.body.appendChild(frame);
});
(async () => {
  const replies = [];
  for (const [name, body] of [
    ["first", '{"n":1}'],
    ["nothing", ""],
    ["fails", '{"n":3}'],
    ["nope", "{}"],
    ["echo", JSON.stringify({ text: "ü \"quoted\"\n", list: [1.5, null] })],
    ["two%20words", "{}"],
    ["last", '{"n":6}'],
  ]) {
    replies.push(await post(name, body));
  }
  const popup = window.open("quenra://app/other", "_blank");
  // A style sheet applies only when served as text/css (the module ran, so the script type is right).
  const style = getComputedStyle(document.body).color;
  const frame = await frameResult;
  await post("report", JSON.stringify({ replies, popup: popup === null, style, frame }));
})();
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

// The same, on a page that takes the window's word on a failed download and reports it.
constexpr const char* kDownloadTakenScript = R"JS(
window.addEventListener("quenra-download-failed", (e) => {
  e.preventDefault();
  post("report", JSON.stringify({ detail: e.detail, cancelable: e.cancelable }));
});
)JS";

// Keeps, in order, each word of the window on a download that reaches the page (taking none).
constexpr const char* kDownloadHeardScript = R"JS(
window.heard = [];
for (const name of ["quenra-download-failed", "quenra-download-finished"]) {
  window.addEventListener(name, (e) => window.heard.push({ event: name, detail: e.detail }));
}
)JS";

// A call whose arguments are over the bound, then one within it.
constexpr const char* kOversizedScript = R"JS(
const big = JSON.stringify({ big: "x".repeat(16 * 1024 * 1024) });
post("too_big", big).then((reply) => post("report", JSON.stringify(reply)));
)JS";

// Each call one byte over its command's bound, then one at the bound; reports every answer.
constexpr const char* kBoundsScript = R"JS(
const KiB = 1024, MiB = 1024 * KiB;
const cases = [["list_vehicles", 64 * KiB + 1], ["no_such_command", 64 * KiB + 1], ["save_vehicle", MiB + 1],
               ["import_calibration", 16 * MiB + 1], ["list_vehicles", 64 * KiB]];
(async () => {
  const answers = [];
  for (const [name, size] of cases) answers.push(await post(name, "x".repeat(size)));
  post("report", JSON.stringify(answers));
})();
)JS";

// A file of the page fetched while the decoder finds no memory, then again once it does.
constexpr const char* kPageMemoryScript = R"JS(
const get = async (path) => {
  const r = await fetch(path, { cache: "no-store" });
  return { status: r.status, body: await r.text() };
};
(async () => {
  await post("no_memory", "{}");
  const refused = await get("/notes.txt");
  await post("memory_back", "{}");
  const served = await get("/notes.txt");
  post("report", JSON.stringify({ refused, served }));
})();
)JS";

// Reports every load of the page, so a test can count how often it was started.
constexpr const char* kLoadScript = R"JS(post("loaded", "{}");)JS";

class WindowBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { use_script(kScript); }
  void use_script(const std::string& script, DecoderHeap decoder_heap = {}) {
    AssetTable table(decoder_heap);
    table.add("/index.html", files.pack(kPage));
    table.add("/assets/app.js", files.pack(kPost + script));
    table.add("/assets/app.css", files.pack("body{color:rgb(1, 2, 3)}"));
    context = build_context(std::move(table));
  }
  // The window over this fixture's page; a call answers null unless `dispatcher` says otherwise.
  void open_window(Dispatcher dispatcher = [](std::string_view, std::string_view) {
    return CommandAnswer{true, "null"};
  }) {
    auto made = make_webkit_window(context, std::move(dispatcher), WindowOptions{});
    if (!made.ok()) throw std::runtime_error("no window: " + made.error());  // fails the test
    backend = std::move(*made);
  }

  // Runs the window until it quits; true when the watchdog had to end it.
  bool timed_out_running(const std::function<void()>& on_ready);

  CommandAnswer dispatch(std::string_view command, std::string_view args) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread) << "commands run on the loop's thread";
    EXPECT_TRUE(ready_ran) << "no command before the ready hook";
    EXPECT_EQ(++in_flight, 1) << "one command at a time";
    calls.emplace_back(command);
    CommandAnswer answer{false, "Command " + std::string(command) + " not found"};
    if (command == "first" || command == "last") answer = {true, R"({"ok":true})"};
    if (command == "nothing") {
      EXPECT_EQ(args, "{}") << "an empty body stands for no arguments";
      answer = {true, "null"};
    }
    if (command == "fails") answer = {false, "piston p-9 not found"};
    if (command == "echo") answer = {true, std::string(args)};
    if (command == "report") {
      report = nlohmann::json::parse(args);
      answer = {true, "null"};
      if (on_report) on_report();
    }
    --in_flight;
    return answer;
  }

  testing::PackedFiles files;
  AppContext context;
  std::unique_ptr<Backend> backend;
  std::thread::id main_thread = std::this_thread::get_id();
  bool ready_ran = false;
  int in_flight = 0;
  std::vector<std::string> calls;
  nlohmann::json report;
  std::function<void()> on_report;
};

// Ends the loop if the page never reports, so a broken bridge fails instead of hanging.
class Watchdog {
 public:
  Watchdog(Backend& backend, std::chrono::seconds limit)
      : thread_([this, &backend, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            backend.request_quit();
          }
        }) {}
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
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

bool WindowBridgeTest::timed_out_running(const std::function<void()>& on_ready) {
  Watchdog watchdog(*backend, std::chrono::seconds(60));
  backend->run(on_ready);
  return watchdog.fired();
}

// The visible top-level window that is not a dialog: the window "main".
GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && !GTK_IS_DIALOG(item->data)) found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

WebKitWebView* main_view() { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window()))); }

// Runs `then` on the loop once the page's process has answered a script sent now: everything
// the window sent that process before has been handled, and its answers have come back.
void after_page_answers(WebKitWebView* view, std::function<void()>* then) {
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) g_object_unref(value);
        (*static_cast<std::function<void()>*>(p))();
      },
      then);
}

// What a navigation to another origin leaves: once the window has decided on it and the page
// has answered after, whether a load is under way and what the view shows.
struct NavigationProbe {
  Backend* backend = nullptr;
  WebKitWebView* view = nullptr;
  std::string target;
  bool decided = false;
  bool loading = true;
  std::string shown;
  std::function<void()> look;
};

gboolean on_decide_policy_emitted(GSignalInvocationHint*, guint count, const GValue* values, gpointer p) {
  auto* probe = static_cast<NavigationProbe*>(p);
  if (count < 3 || probe->decided) return TRUE;
  if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  const char* uri = webkit_uri_request_get_uri(
      webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(decision)));
  if (uri == nullptr || probe->target != uri) return TRUE;
  probe->decided = true;
  // The window decides in this same emission; look once it is over and the page has answered.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* probe = static_cast<NavigationProbe*>(p);
        after_page_answers(probe->view, &probe->look);
        return G_SOURCE_REMOVE;
      },
      probe);
  return TRUE;
}

TEST_F(WindowBridgeTest, PageCallsAreAnsweredWithTheCommandsBytesAndOtherOriginsAreRefused) {
  open_window([this](std::string_view c, std::string_view a) { return dispatch(c, a); });
  NavigationProbe probe;
  probe.backend = backend.get();
  probe.target = "https://example.com/";
  probe.look = [&probe] {
    probe.loading = webkit_web_view_is_loading(probe.view);
    const char* shown = webkit_web_view_get_uri(probe.view);
    probe.shown = shown != nullptr ? shown : "";
    probe.backend->request_quit();
  };
  const guint decide_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(decide_signal, 0, &on_decide_policy_emitted, &probe, nullptr);
  // Once the page has reported, the window is asked to show another origin.
  on_report = [&probe] {
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* probe = static_cast<NavigationProbe*>(p);
          webkit_web_view_load_uri(probe->view, probe->target.c_str());
          return G_SOURCE_REMOVE;
        },
        &probe);
  };
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(60));
    EXPECT_EQ(backend->run([&] {
      ready_ran = true;
      probe.view = main_view();
    }),
              0);
    timed_out = watchdog.fired();
  }
  g_signal_remove_emission_hook(decide_signal, hook);
  ASSERT_FALSE(timed_out) << "the page did not finish; calls so far: " << calls.size();

  const std::vector<std::string> expected{"first", "nothing", "fails", "nope", "echo", "two words", "last", "report"};
  EXPECT_EQ(calls, expected) << "each call reaches the commands under its decoded name, and none from the frame";

  const auto reply = [](int status, const std::string& body) {
    return nlohmann::json{{"status", status}, {"body", body}};
  };
  const auto& replies = report["replies"];
  ASSERT_EQ(replies.size(), 7u) << report.dump();
  EXPECT_EQ(replies[0], reply(200, R"({"ok":true})"));
  EXPECT_EQ(replies[1], reply(200, "null"));
  EXPECT_EQ(replies[2], reply(400, R"("piston p-9 not found")"));
  EXPECT_EQ(replies[3], reply(400, R"("Command nope not found")"));
  EXPECT_EQ(replies[4], reply(200, R"({"text":"ü \"quoted\"\n","list":[1.5,null]})"));
  EXPECT_EQ(replies[5], reply(400, R"("Command two words not found")"));
  EXPECT_EQ(replies[6], reply(200, R"({"ok":true})"));
  EXPECT_EQ(report["popup"], true) << "no new windows";
  EXPECT_EQ(report["style"], "rgb(1, 2, 3)");
  EXPECT_EQ(report["frame"], "blocked") << "a frame of another origin cannot call commands";
  EXPECT_TRUE(probe.decided) << "the window was asked about the other origin";
  EXPECT_FALSE(probe.loading) << "navigation to another origin is refused";
  EXPECT_EQ(probe.shown, "quenra://app/index.html");
}

// The program's own page (the page build packed into the program) reaches the commands
// through the window's scheme with its own module: its start sequence's calls arrive in the
// page's order, one at a time on the loop's thread, and their answers settle its promises.
TEST_F(WindowBridgeTest, TheProgramsPageReachesTheCommandsThroughTheScheme) {
  context = build_context(embedded_assets());
  const Reply document = answer_page(context.assets, "/index.html");
  if (document.body.find("The page was not built") != std::string::npos) {
    GTEST_SKIP() << "the page was not built when the program was configured (npm run build in ui/)";
  }
  open_window([this](std::string_view command, std::string_view) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread) << "commands run on the loop's thread";
    EXPECT_TRUE(ready_ran) << "no command before the ready hook";
    calls.emplace_back(command);
    return CommandAnswer{true, command == "seed_defaults" ? "null" : "[]"};
  });
  // Asks the page, once loaded, to answer when its start sequence has ended ("Loading core…"
  // gone from the content area) and with what it then shows.
  static constexpr const char* kWhenReady = R"JS(
    return await new Promise((resolve) => {
      const look = () => {
        const content = document.querySelector(".app > .content");
        if (!content || content.querySelector(".loading")) return false;
        resolve(content.textContent.length > 0 ? "ready" : "empty");
        return true;
      };
      if (!look()) new MutationObserver((_, observer) => look() && observer.disconnect())
        .observe(document, { childList: true, subtree: true });
    });)JS";
  std::string outcome;
  struct Ask {
    Backend* backend;
    std::string* outcome;
  } ask{backend.get(), &outcome};
  const bool timed_out = timed_out_running([&] {
    ready_ran = true;
    g_signal_connect(
        main_view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
          if (event != WEBKIT_LOAD_FINISHED) return;
          webkit_web_view_call_async_javascript_function(
              view, kWhenReady, -1, nullptr, nullptr, nullptr, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer p) {
                auto* ask = static_cast<Ask*>(p);
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value != nullptr) {
                  gchar* text = jsc_value_to_string(value);
                  *ask->outcome = text;
                  g_free(text);
                  g_object_unref(value);
                } else {
                  *ask->outcome = std::string("no answer: ") + (error != nullptr ? error->message : "");
                  g_clear_error(&error);
                }
                ask->backend->request_quit();
              },
              p);
        }),
        &ask);
  });
  ASSERT_FALSE(timed_out) << "the page's start sequence did not end; calls: " << calls.size();
  EXPECT_EQ(outcome, "ready");
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"seed_defaults", "list_vehicles", "list_pistons", "list_inventory"}));
}

TEST_F(WindowBridgeTest, ACallOverTheBodyBoundIsRefusedUnreadAndTheNextOneServed) {
  use_script(kOversizedScript);
  std::vector<std::string> seen;
  nlohmann::json refusal;
  open_window([&](std::string_view command, std::string_view args) {
    seen.emplace_back(command);
    if (command == "report") {
      refusal = nlohmann::json::parse(args);
      backend->request_quit();
    }
    return CommandAnswer{true, "null"};
  });
  const bool timed_out = timed_out_running([] {});
  ASSERT_FALSE(timed_out) << "the page did not report";
  EXPECT_EQ(refusal,
            (nlohmann::json{{"status", 413}, {"body", R"("command refused: the arguments are larger than 16 MiB")"}}));
  EXPECT_EQ(seen, std::vector<std::string>{"report"}) << "the oversized call never reached the commands";
}

TEST_F(WindowBridgeTest, AFileRefusedForWantOfMemoryIsServedOnceMemoryIsBack) {
  testing::FailingDecoderHeap decoder;
  use_script(kPageMemoryScript, decoder.heap());
  context.assets.add("/notes.txt", files.pack("notes of the page"));
  nlohmann::json fetched;
  open_window([&](std::string_view command, std::string_view args) {
    if (command == "no_memory") decoder.fail_from(0);
    if (command == "memory_back") decoder.memory_back();
    if (command == "report") {
      fetched = nlohmann::json::parse(args);
      backend->request_quit();
    }
    return CommandAnswer{true, "null"};
  });
  const bool timed_out = timed_out_running([] {});
  ASSERT_FALSE(timed_out) << "the page did not report";
  EXPECT_EQ(fetched["refused"], (nlohmann::json{{"status", 503}, {"body", "the server is out of memory"}}));
  EXPECT_EQ(fetched["served"], (nlohmann::json{{"status", 200}, {"body", "notes of the page"}}));
}

TEST_F(WindowBridgeTest, EachCommandTakesTheBodyItsTableEntryBounds) {
  use_script(kBoundsScript);
  std::vector<std::pair<std::string, std::size_t>> seen;
  nlohmann::json answers;
  open_window(Dispatcher(
      [&](std::string_view command, std::string_view args, const CallLimits&) {
        if (command == "report") {
          answers = nlohmann::json::parse(args);
          backend->request_quit();
        } else {
          seen.emplace_back(command, args.size());
        }
        return CommandAnswer{true, "null"};
      },
      command_facts));
  const bool timed_out = timed_out_running([] {});
  ASSERT_FALSE(timed_out) << "the page did not report";
  const auto refused = [](const char* bound) {
    return nlohmann::json{{"status", 413},
                          {"body", std::string(R"("command refused: the arguments are larger than )") + bound + "\""}};
  };
  EXPECT_EQ(answers, (nlohmann::json{refused("64 KiB"),
                                     refused("64 KiB"),
                                     refused("1 MiB"),
                                     refused("16 MiB"),
                                     {{"status", 200}, {"body", "null"}}}));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"list_vehicles", 64 * 1024}}))
      << "no body over its bound reached the commands";
}

// A download folder that lies below a plain file, so no file can be written there.
std::filesystem::path blocked_download_folder(const testing::TempDir& tmp) {
  testing::write_file(tmp.path() / "blocked", "a file, not a folder");
  const std::filesystem::path folder = tmp.path() / "blocked" / "Downloads";
  testing::write_file(tmp.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  g_reload_user_special_dirs_cache();
  return folder;
}

// The window's message dialogs that show now: their text and secondary text.
std::vector<std::pair<std::string, std::string>> shown_messages() {
  std::vector<std::pair<std::string, std::string>> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
    gchar* primary = nullptr;
    gchar* secondary = nullptr;
    g_object_get(item->data, "text", &primary, "secondary-text", &secondary, nullptr);
    shown.emplace_back(primary != nullptr ? primary : "", secondary != nullptr ? secondary : "");
    g_free(primary);
    g_free(secondary);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(item->data)), main_window()) << "shown over the window";
  }
  g_list_free(toplevels);
  return shown;
}

// Looks once the window has told whoever it tells of how a download ended: after its
// "finished", which comes last, also after "failed" (the window's own handlers run first), and
// once the page has answered what came before. What it sees: the window's message dialogs and
// what the page heard (kDownloadHeardScript). Ends the loop once it has looked and, when the
// page is to report, the page has reported.
struct DownloadWatch {
  Backend* backend = nullptr;
  bool wants_report = false;
  bool reported = false;
  bool looked = false;
  std::vector<std::pair<std::string, std::string>> messages;
  nlohmann::json heard;
  void end_when_done() {
    if (looked && (reported || !wants_report)) backend->request_quit();
  }
  void watch(WebKitWebView* view) {
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer p) {
                       g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                                          webkit_web_view_evaluate_javascript(
                                              webkit_download_get_web_view(d), "JSON.stringify(window.heard ?? null)",
                                              -1, nullptr, nullptr, nullptr, &on_page_answer, p);
                                        }),
                                        p);
                     }),
                     this);
  }
  static void on_page_answer(GObject* view, GAsyncResult* result, gpointer p) {
    auto* watch = static_cast<DownloadWatch*>(p);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value != nullptr) {
      gchar* text = jsc_value_to_string(value);
      watch->heard = nlohmann::json::parse(text, nullptr, false);
      g_free(text);
      g_object_unref(value);
    }
    watch->messages = shown_messages();
    watch->looked = true;
    watch->end_when_done();
  }
};

// What the page hears of a failed download: that word alone, never that a file was written.
nlohmann::json heard_failure(const std::filesystem::path& file) {
  return nlohmann::json::array(
      {{{"event", "quenra-download-failed"}, {"detail", {{"path", file.string()}, {"reason", "Not a directory"}}}}});
}

TEST_F(WindowBridgeTest, AFailedDownloadThatThePageTakesIsToldByThePageWithTheSystemsReason) {
  testing::TempDir tmp;
  const std::filesystem::path folder = blocked_download_folder(tmp);
  use_script(std::string(kDownloadTakenScript) + kDownloadHeardScript + kDownloadScript);
  open_window([this](std::string_view c, std::string_view a) { return dispatch(c, a); });
  DownloadWatch watch;
  watch.backend = backend.get();
  watch.wants_report = true;
  on_report = [&watch] {
    watch.reported = true;
    watch.end_when_done();
  };
  const bool timed_out = timed_out_running([&] {
    ready_ran = true;
    watch.watch(main_view());
  });
  ASSERT_FALSE(timed_out) << "the download did not fail";
  EXPECT_EQ(report,
            (nlohmann::json{
                {"detail", {{"path", (folder / "quenra-calibration.json").string()}, {"reason", "Not a directory"}}},
                {"cancelable", true}}));
  EXPECT_TRUE(watch.messages.empty()) << "the page told it; the window shows nothing besides: "
                                      << watch.messages.front().second;
  EXPECT_EQ(watch.heard, heard_failure(folder / "quenra-calibration.json"));
}

TEST_F(WindowBridgeTest, AFailedDownloadThatNoPageTakesIsShownByTheWindowWithTheSystemsReason) {
  testing::TempDir tmp;
  const std::filesystem::path folder = blocked_download_folder(tmp);
  use_script(std::string(kDownloadHeardScript) + kDownloadScript);
  open_window();
  DownloadWatch watch;
  watch.backend = backend.get();
  const bool timed_out = timed_out_running([&] { watch.watch(main_view()); });
  ASSERT_FALSE(timed_out) << "the download did not fail";
  ASSERT_EQ(watch.messages.size(), 1u) << "one message about the failed download";
  EXPECT_EQ(watch.messages[0].first, "Quenra could not save quenra-calibration.json.");
  EXPECT_EQ(watch.messages[0].second, (folder / "quenra-calibration.json").string() + ": Not a directory");
  EXPECT_EQ(watch.heard, heard_failure(folder / "quenra-calibration.json"));
}

// A download that is written is told to the page on the same road as a failed one, once its
// file is there whole: the page says that the export worked only on this word.
TEST_F(WindowBridgeTest, AWrittenDownloadIsToldToThePageOnceItsFileIsThere) {
  testing::TempDir tmp;
  const std::filesystem::path folder = tmp.path() / "Downloads";
  testing::write_file(tmp.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  g_reload_user_special_dirs_cache();
  const std::filesystem::path file = folder / "quenra-calibration.json";
  use_script(std::string(kDownloadHeardScript) + R"JS(
window.addEventListener("quenra-download-finished", (e) => post("report", JSON.stringify(e.detail)));
)JS" + kDownloadScript);
  std::string file_when_told;
  DownloadWatch watch;
  watch.wants_report = true;
  open_window([&](std::string_view command, std::string_view args) {
    if (command == "report") {
      report = nlohmann::json::parse(args);
      file_when_told = std::filesystem::exists(file) ? testing::read_file(file) : "(no file)";
      watch.reported = true;
      watch.end_when_done();
    }
    return CommandAnswer{true, "null"};
  });
  watch.backend = backend.get();
  const bool timed_out = timed_out_running([&] { watch.watch(main_view()); });
  ASSERT_FALSE(timed_out) << "the download did not finish";
  EXPECT_EQ(report, (nlohmann::json{{"path", file.string()}}));
  EXPECT_EQ(file_when_told, R"({"version":1,"pistons":[]})") << "the file is there whole when the page hears of it";
  EXPECT_EQ(watch.heard,
            (nlohmann::json::array({{{"event", "quenra-download-finished"}, {"detail", {{"path", file.string()}}}}})));
  EXPECT_TRUE(watch.messages.empty());
}

// The first crash reloads the page; a second one soon after shows a plain notice in the window
// and the page is not started a third time.
struct CrashWatch {
  Backend* backend = nullptr;
  int crashes = 0;
  int looked = 0;
  bool page_runs[2] = {false, false};
  std::string notice;
};

struct CrashLook {
  CrashWatch* watch;
  int crash;
};
TEST_F(WindowBridgeTest, APageThatCrashesAgainIsNotReloadedInALoop) {
  use_script(kLoadScript);
  int loads = 0;
  WebKitWebView* view = nullptr;
  open_window([&](std::string_view command, std::string_view) {
    if (command == "loaded" && ++loads <= 2) {
      g_idle_add(
          [](gpointer v) -> gboolean {
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(v));
            return G_SOURCE_REMOVE;
          },
          view);
    }
    return CommandAnswer{true, "null"};
  });

  // Looks right after the window has handled each crash: whether a page process runs again
  // (a script sent now is answered only by a page started anew), and what the window shows.
  CrashWatch watch;
  watch.backend = backend.get();
  bool timed_out = false;
  {
    Watchdog watchdog(*backend, std::chrono::seconds(90));
    backend->run([&] {
      view = main_view();
      g_signal_connect_after(view, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer p) {
                               auto* watch = static_cast<CrashWatch*>(p);
                               if (watch->crashes >= 2) return;
                               const int crash = watch->crashes++;
                               if (crash == 1) {
                                 GtkWidget* child = gtk_bin_get_child(GTK_BIN(main_window()));
                                 if (GTK_IS_LABEL(child)) watch->notice = gtk_label_get_text(GTK_LABEL(child));
                               }
                               webkit_web_view_evaluate_javascript(
                                   v, "1", -1, nullptr, nullptr, nullptr,
                                   [](GObject* source, GAsyncResult* result, gpointer p) {
                                     auto* look = static_cast<CrashLook*>(p);
                                     JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                         WEBKIT_WEB_VIEW(source), result, nullptr);
                                     look->watch->page_runs[look->crash] = value != nullptr;
                                     if (value != nullptr) g_object_unref(value);
                                     if (++look->watch->looked == 2) look->watch->backend->request_quit();
                                     delete look;
                                   },
                                   new CrashLook{watch, crash});
                             }),
                             &watch);
    });
    timed_out = watchdog.fired();
  }
  ASSERT_FALSE(timed_out) << "the page did not crash twice; loads: " << loads;
  EXPECT_EQ(loads, 2) << "started once more after the first crash";
  EXPECT_TRUE(watch.page_runs[0]) << "the first crash starts the page anew";
  EXPECT_FALSE(watch.page_runs[1]) << "the second crash does not";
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
  const bool timed_out = timed_out_running([&] {
    probe.window = main_window();
    ASSERT_NE(probe.window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(probe.window), "Quenra");
    gtk_window_get_size(probe.window, &probe.start_width, &probe.start_height);
    // The page's dark background from the first frame, before the page has loaded.
    GdkRGBA background{};
    webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(probe.window))), &background);
    gchar* shown = gdk_rgba_to_string(&background);
    EXPECT_STREQ(shown, "rgb(13,15,19)");
    g_free(shown);
    // The window's own dialogs in GTK's dark variant, as the page is dark.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);
    GdkPixbuf* icon = gtk_window_get_icon(probe.window);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    // Asking for less than the minimum gives the minimum, in each dimension: the size that
    // the display reports once it has resized the window.
    g_signal_connect(probe.window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer p) -> gboolean {
                       auto* probe = static_cast<SizeProbe*>(p);
                       if (event->width == probe->start_width && event->height == probe->start_height) {
                         return FALSE;  // not the resize yet
                       }
                       probe->width = event->width;
                       probe->height = event->height;
                       probe->backend->request_quit();
                       return FALSE;
                     }),
                     &probe);
    gtk_window_resize(probe.window, 600, 800);
  });
  ASSERT_FALSE(timed_out) << "the window was never resized";
  EXPECT_EQ(probe.start_width, 1440);
  EXPECT_EQ(probe.start_height, 900);
  EXPECT_EQ(probe.width, 1100);
  EXPECT_EQ(probe.height, 800);
}

}  // namespace
}  // namespace quenra::window
