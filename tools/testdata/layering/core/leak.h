#pragma once
// A fixture for include_layers: core reaching up into http.
#include "core/result.h"
#include "http/client.h"
