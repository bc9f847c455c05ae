// tavro: start-up. Everything after it happens in handlers that it registers.
#include <csignal>
#include <cstdio>

#include "app/startup.h"
#include "auth/sealed_protector.h"
#include "auth/startup.h"
#include "box/box_store.h"
#include "ipc/command_table.h"
#include "platform/linux/keyring_protector.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  using namespace tavro;
  std::signal(SIGPIPE, SIG_IGN);
  app::init_process_tls();

  // GTK and the facilities: link opener, process, global hotkey, file manager, LAN browser,
  // user presence, sign-in windows.
  shell::Shell shell(argc, argv);
  ipc::AppContext& context = shell.context();
  // The box store, and the saved session (locked) whose token its calls carry;
  // session.json is sealed with a key from the keyring.
  context.box = box::BoxStore::create();
  context.auth = auth::start(std::make_shared<auth::SealedProtector>(std::make_shared<platform::KeyringKeyStore>()),
                             context.box);
  shell.set_commands(ipc::build_command_table());

  auto built = shell.build(app::build_config(shell::app_assets()));
  if (!built) {
    std::fprintf(stderr, "error while running tavro application: %s\n", built.error().c_str());
    return 1;
  }
  shell.run();
}
