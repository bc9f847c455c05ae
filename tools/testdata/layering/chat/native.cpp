// A fixture for include_layers: chat reaching a platform implementation.
#include "platform/file_manager.h"
#include "platform/linux/gtk_file_manager.h"
