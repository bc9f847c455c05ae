#include "ipc/dispatch.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <stdexcept>

#include "auth/auth_state.h"
#include "box/session_link.h"
#include "core/blocking_pool.h"

namespace tavro::ipc {

namespace {

Reply task_failed(const char* what) {
  try {
    return Reply::error(CommandError::internal(fmt::format("Background task failed: {}", what)));
  } catch (...) {
    return Reply{false, R"({"code":"internal_error","message":"Background task failed"})"};
  }
}

// Decodes and runs one command; never throws.
Reply run_guarded(const CommandSpec& spec, const Invocation& inv, AppContext& ctx) noexcept {
  // Its box calls take the token of the session it was asked in, or none.
  box::AskedInSession asked(inv.session);
  try {
    ArgReader reader(inv.cmd, inv.args, &inv.channels, inv.byte_args.get(), &spec.args);
    reader.check_declared();
    return spec.handler(reader, ctx);
  } catch (const ArgRefusal& r) {
    try {
      return Reply::refusal(r.text);
    } catch (...) {
      return task_failed("cannot write the refusal");
    }
  } catch (const std::exception& e) {
    return task_failed(e.what());
  } catch (...) {
    return task_failed("unknown failure");
  }
}

// Hands the answer over; a throwing responder must not unwind into the caller.
void deliver(const Respond& respond, Reply reply) noexcept {
  try {
    if (respond) respond(std::move(reply));
  } catch (...) {
  }
}

}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string not_allowed_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool dispatch_command(const CommandTable& table, AppContext& ctx, Invocation inv) noexcept {
  const CommandSpec* spec = nullptr;
  try {
    spec = table.find(inv.cmd);
  } catch (...) {
    return false;
  }
  if (!spec) return false;
  // The call belongs to the session it arrives in, however long it waits for a worker.
  if (ctx.auth) inv.session = ctx.auth->session_serial();
  if (spec->mode == Mode::Sync) {
    deliver(inv.respond, run_guarded(*spec, inv, ctx));
    return true;
  }
  // The table and the context live as long as the process. The invocation is shared so that
  // the call can still be answered if the pool cannot take the task.
  std::shared_ptr<Invocation> call;
  try {
    call = std::make_shared<Invocation>(std::move(inv));
    if (!ctx.pool) throw std::runtime_error("no worker pool");
    ctx.pool->submit([spec, &ctx, call] { deliver(call->respond, run_guarded(*spec, *call, ctx)); });
  } catch (const std::exception& e) {
    deliver(call ? call->respond : inv.respond, task_failed(e.what()));
  } catch (...) {
    deliver(call ? call->respond : inv.respond, task_failed("unknown failure"));
  }
  return true;
}

}  // namespace tavro::ipc
