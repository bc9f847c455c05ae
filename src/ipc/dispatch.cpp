#include "ipc/dispatch.h"

#include <fmt/format.h>

#include <exception>

#include "core/blocking_pool.h"

namespace tavro::ipc {

namespace {

// Decodes and runs one command; never throws.
Reply run_guarded(const CommandSpec& spec, const Invocation& inv, AppContext& ctx) {
  try {
    ArgReader reader(inv.cmd, inv.args, &inv.channels);
    return spec.handler(reader, ctx);
  } catch (const ArgRefusal& r) {
    return Reply::refusal(r.text);
  } catch (const std::exception& e) {
    return Reply::error(CommandError::internal(fmt::format("Background task failed: {}", e.what())));
  } catch (...) {
    return Reply::error(CommandError::internal("Background task failed: unknown failure"));
  }
}

}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool dispatch_command(const CommandTable& table, AppContext& ctx, Invocation inv) {
  const CommandSpec* spec = table.find(inv.cmd);
  if (!spec) return false;
  if (spec->mode == Mode::Sync) {
    Reply r = run_guarded(*spec, inv, ctx);
    inv.respond(std::move(r));
    return true;
  }
  // The table and the context live as long as the process.
  BlockingPool::instance().submit([spec, &ctx, inv = std::move(inv)]() mutable {
    Reply r = run_guarded(*spec, inv, ctx);
    try {
      inv.respond(std::move(r));
    } catch (...) {
    }
  });
  return true;
}

}  // namespace tavro::ipc
