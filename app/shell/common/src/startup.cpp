#include "quenra/shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <pthread.h>

#include "quenra/commands/invoke.h"
#include "quenra/db/database.h"
#include "quenra/shell/app_paths.h"
#include "quenra/shell/embedded_assets.h"

namespace quenra {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

struct ContextJob {
  AssetTable assets;
  std::optional<AppContext> context;
};

void* build_context_thread(void* job_ptr) {
  pthread_setname_np(pthread_self(), "gen-app-context");
  auto* job = static_cast<ContextJob*>(job_ptr);
  try {
    job->context.emplace(build_context(std::move(job->assets)));
  } catch (...) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

// The configuration is built off the main thread, on a stack of its own size, and joined at once.
AppContext build_context_on_thread(AssetTable assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

Result<std::unique_ptr<DbState>, StartupFailure> open_app_state(const AppContext& context) {
  auto dir = resolve_app_data_dir(context.identity.identifier);
  if (!dir) return Err{StartupFailure{"resolve app data dir", dir.error()}};
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // create_directories reports no error for an existing non-directory on some paths; check.
  if (!ec && !std::filesystem::is_directory(*dir, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return Err{StartupFailure{"create app data dir", dir->string() + ": " + ec.message()}};
  auto db = open_database(*dir / "quenra.sqlite");
  if (!db) return Err{StartupFailure{"open database", db.error()}};
  return std::unique_ptr<DbState>(new DbState{{}, std::move(*db)});
}

void setup_app(const AppContext& context, ManagedState& state) {
  auto opened = open_app_state(context);
  if (!opened) fail_start(opened.error().step + ": " + opened.error().error);
  state.db = std::move(*opened);
}

void run_app(const BackendFactory& make_backend) {
  // The builder's parts: the managed-state slot, the setup hook and the one command handler.
  // Until the hook has filled the slot, invoke_handler answers every command that needs the
  // database with an error; the back ends also hold calls back until the hook returned.
  static ManagedState state;
  const Dispatcher handler(
      [](std::string_view command, std::string_view args_json, const CallLimits& limits) {
        return invoke_handler(state.db.get(), command, args_json, limits);
      },
      command_facts);

  const AppContext context = build_context_on_thread(embedded_assets());

  auto app = make_backend(context, handler);
  if (!app) fail_start("error while running Quenra: " + app.error());

  const int status = (*app)->run([&context] { setup_app(context, state); });
  // Closing the connection on a clean end folds the write-ahead log into the file, so the one
  // file holds every record (for a copy or a backup) when the program is not running.
  state.db.reset();
  app->reset();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace quenra
