#pragma once
// The page's per-call channels, as the command layer names them (core/channel.h: the chat
// readers below this layer send on them too).
#include "core/channel.h"

namespace tavro::ipc {

using tavro::Channel;
using tavro::ChannelPtr;

}  // namespace tavro::ipc
