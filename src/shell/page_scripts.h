#pragma once
// Scripts the shell adds to the pages of the window "main".
#include <string_view>

namespace tavro::shell {

// Installs window.__TAVRO_IPC__ at document start: the object through which the native side
// delivers channel events (`channel(id, events)`) and native events (`event(name, payload)`).
// The page's IPC shim replaces these two functions with its own (or replaces the object).
extern const std::string_view kIpcInitScript;

// Sends clicks on target="_blank" links to http(s), mailto and tel addresses to
// "plugin:shell|open" instead of navigating.
extern const std::string_view kLinkHandlerScript;

// Window-drag regions: pressing the primary button inside an element marked
// data-tavro-drag-region (but not on its buttons, links, fields or elements marked
// data-no-drag) moves the window through "plugin:window|start_dragging"; a double click
// there maximizes or restores it.
extern const std::string_view kDragRegionScript;

}  // namespace tavro::shell
