// tavro: start-up. Everything after it happens in handlers that it registers.
#include <csignal>
#include <cstdio>

#include "account/protected_store.h"
#include "app/facilities.h"
#include "app/startup.h"
#include "auth/sealed_protector.h"
#include "auth/startup.h"
#include "box/box_store.h"
#include "chat/stream_registry.h"
#include "core/process_memory.h"
#include "ipc/command_table.h"
#include "platform/linux/keyring_protector.h"
#include "shell/shell.h"

#ifdef TAVRO_TEST_UPDATER_FROM_ENV
#include <cstdlib>
#include <string>

// Test builds only (never the application's own): the feeds, the key and the trust anchors
// of the fake release server, from the environment the test starts the program with.
static void apply_test_updater_env(tavro::shell::AppConfig& config) {
  auto var = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  if (auto endpoint = var("TAVRO_TEST_UPDATER_ENDPOINT"); !endpoint.empty()) config.updater.endpoints = {endpoint};
  if (auto key = var("TAVRO_TEST_UPDATER_PUBKEY"); !key.empty()) config.updater.pubkey = key;
  if (auto ca = var("TAVRO_TEST_UPDATER_CA_FILE"); !ca.empty()) config.updater.ca_file = ca;
}
#endif

int main(int argc, char** argv) {
  using namespace tavro;
  std::signal(SIGPIPE, SIG_IGN);
  set_up_process_memory();
  app::init_process_tls();
  // The known folders, first: the data directory lies in one of them.
  auto known_folders = app::init_known_folders();

  // The data directory claimed for this process, and GTK.
  shell::Shell shell(argc, argv);
  ipc::AppContext& context = shell.context();
  // The OS facilities: global hotkey, file manager, LAN browser, user presence, sign-in
  // windows, clipboard (links open and the process ends through the shell's own operations).
  app::Facilities facilities = app::create_facilities(shell, known_folders);
  // The box store, and the saved session (locked) whose token its calls carry;
  // session.json is sealed with a key from the keyring, and so is the protected store the
  // interface keeps pending MCP credentials in.
  context.box = box::BoxStore::create();
  auto protector = std::make_shared<auth::SealedProtector>(std::make_shared<platform::KeyringKeyStore>());
  context.auth = auth::start(protector, context.box);
  context.protected_store = std::make_shared<account::ProtectedStore>(protector);
  // The running streams, shared with their reader threads; each stops when its session ends.
  context.streams = std::make_shared<chat::StreamRegistry>();
  chat::stop_streams_with_their_sessions(*context.auth, context.streams);
  shell.set_commands(ipc::build_command_table());

  shell::AppConfig config = app::build_config(shell::app_assets());
#ifdef TAVRO_TEST_UPDATER_FROM_ENV
  apply_test_updater_env(config);
#endif
  auto built = shell.build(std::move(config));
  if (!built) {
    std::fprintf(stderr, "error while running tavro application: %s\n", built.error().c_str());
    return 1;
  }
  shell.run();
}
