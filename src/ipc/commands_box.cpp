// The box family: the store commands, enrolment, manual add and reconnect, probing the
// recent boxes and the version call.
#include "box/box_commands.h"
#include "ipc/command_table.h"

namespace tavro::ipc {

// Fills the table with entries made of a name, a mode, an argument list and a captureless handler.
// The dispatcher finds an entry by name, runs its handler with an ArgReader over the page's
// arguments, and sends back the Reply. The handlers turn arguments into one call on the shared
// c.box, which they dereference unchecked, so the box has to be set before a command arrives. Sync
// entries run in place on the UI thread, Async ones on a pool worker. A pool task keeps a pointer
// to its entry, so entries must stay put while calls are pending.
void register_box_commands(CommandTable& table) {
  using namespace tavro::box;

  table.add("box_current", Mode::Sync, {},
            [](const ArgReader&, AppContext& c) { return Reply::value(box::box_current(*c.box)); });
  table.add("box_recents", Mode::Sync, {},
            [](const ArgReader&, AppContext& c) { return Reply::value(box::box_recents(*c.box)); });
  table.add("box_forget_recent", Mode::Sync, {{"host", ArgKind::Text}, {"port", ArgKind::U16}},
            [](const ArgReader& a, AppContext& c) {
              // Read into locals because C++ leaves the evaluation order of call arguments open;
              // if host and port are both bad, the refusal thrown is the one for host.
              std::string host = a.text("host");
              std::uint16_t port = a.u16("port");
              return Reply::value(box::box_forget_recent(*c.box, host, port));
            });
  // The answer is null whatever the clearing did; an exception from it still reaches the page as
  // internal_error.
  table.add("box_clear", Mode::Async, {}, [](const ArgReader&, AppContext& c) {
    box::box_clear(*c.box);
    return Reply::null();
  });
  table.add("box_fetch_cert", Mode::Async, {{"host", ArgKind::Text}, {"port", ArgKind::OptU16}},
            [](const ArgReader& a, AppContext& c) {
              std::string host = a.text("host");
              // A missing port is passed on as an empty optional; no default is filled in here.
              auto port = a.opt_u16("port");
              return Reply::from(box::box_fetch_cert(*c.box, host, port));
            });
  table.add("box_enrol", Mode::Async,
            {{"host", ArgKind::Text},
             {"port", ArgKind::OptU16},
             {"expectedSha256", ArgKind::Text},
             {"publicHost", ArgKind::OptText},
             {"name", ArgKind::OptText}},
            [](const ArgReader& a, AppContext& c) {
              std::string host = a.text("host");
              auto port = a.opt_u16("port");
              std::string expected = a.text("expectedSha256");
              auto public_host = a.opt_text("publicHost");
              auto name = a.opt_text("name");
              return Reply::from(box::box_enrol(*c.box, host, port, expected, public_host, name));
            });
  table.add("box_manual_add", Mode::Async,
            {{"host", ArgKind::Text},
             {"port", ArgKind::OptU16},
             {"publicHost", ArgKind::OptText},
             {"name", ArgKind::OptText},
             {"scheme", ArgKind::OptText}},
            [](const ArgReader& a, AppContext& c) {
              std::string host = a.text("host");
              auto port = a.opt_u16("port");
              auto public_host = a.opt_text("publicHost");
              auto name = a.opt_text("name");
              auto scheme = a.opt_text("scheme");
              return Reply::from(box::box_manual_add(*c.box, host, port, public_host, name, scheme));
            });
  // Unlike enrolment and manual add, this needs an explicit port.
  table.add("box_reconnect", Mode::Async, {{"host", ArgKind::Text}, {"port", ArgKind::U16}},
            [](const ArgReader& a, AppContext& c) {
              std::string host = a.text("host");
              std::uint16_t port = a.u16("port");
              return Reply::from(box::box_reconnect(*c.box, host, port));
            });
  table.add("box_probe_recents", Mode::Async, {}, [](const ArgReader&, AppContext& c) {
    // Never an error: a failed probe task answers an empty list.
    try {
      // Building the reply is inside the try too, so a list that cannot be written also ends as
      // the empty array.
      return Reply::value(box::box_probe_recents(*c.box));
    } catch (...) {
      return Reply::value(nlohmann::json::array());
    }
  });
  table.add("box_meta_version", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(box::box_meta_version(*c.box)); });
}

}  // namespace tavro::ipc
