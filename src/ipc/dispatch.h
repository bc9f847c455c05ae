#pragma once
#include "ipc/app_context.h"
#include "ipc/command_table.h"
#include "ipc/invocation.h"

namespace tavro::ipc {

// Called on the UI thread for every invocation from the page. Answers false when the name
// is not a command (the shell then refuses with "Command {} not found"); otherwise the call
// is answered in place (Sync) or later from the pool (Async), exactly once. No exception
// leaves it or the pool task: a throwing body answers
// {"internal_error", "Background task failed: {what}"}.
bool dispatch_command(const CommandTable& table, AppContext& ctx, Invocation inv) noexcept;

// "Command {} not found"
std::string not_found_text(std::string_view name);
// "Command {} not allowed by ACL": a shell operation the calling window is not granted.
std::string not_allowed_text(std::string_view name);

}  // namespace tavro::ipc
