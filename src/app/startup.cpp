/*
 * Runs the process-wide steps of start-up: TLS, the data directory lookup and the configuration,
 * which is built on a thread of its own while the caller waits.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "core/data_dir.h"
#include "core/os_error.h"
#include "http/global_init.h"

namespace tavro::app {

void init_process_tls() { http::global_init(); }

std::shared_ptr<platform::KnownFolders> init_known_folders() {
  std::shared_ptr<platform::KnownFolders> folders = platform::make_system_known_folders();
  // The lookup holds its own reference, so the folders outlive the caller's pointer.
  set_app_data_lookup([folders] { return folders->app_data(); });
  return folders;
}

namespace {

struct ConfigJob {
  const shell::AssetTable* assets;
  std::optional<Result<shell::AppConfig>> result;
};

void* run_config_job(void* p) {
  auto* job = static_cast<ConfigJob*>(p);
  // An exception leaving a thread's entry function would terminate the process, so each one
  // becomes an error result.
  try {
    job->result = shell::generated_context(*job->assets);
  } catch (const std::exception& e) {
    job->result = Result<shell::AppConfig>(err(std::string(e.what())));
  } catch (...) {
    job->result = Result<shell::AppConfig>(err("building the configuration failed"));
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  ::_exit(101);
}

}  // namespace

shell::AppConfig build_config(const shell::AssetTable& assets) {
  // The job can live on this stack because the join below comes before any return.
  ConfigJob job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8,388,608 bytes, or 8 MiB.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_config_job, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno.
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + errno_text(rc));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) fail(job.result ? job.result->error() : "building the configuration failed");
  return std::move(*job.result).value();
}

}  // namespace tavro::app
