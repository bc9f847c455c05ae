#pragma once
// Scripts the shell adds to the pages of the window "main".
#include <string>
#include <string_view>

namespace tavro::shell {

// Installs window.__TAVRO_IPC__ at document start: the object through which the native side
// delivers channel events (`channel(id, events)`), native events (`event(name, payload)`) and
// the answers to calls (`reply(id, text)`, fixed on the object and not enumerable). The page's
// IPC shim replaces the first two functions with its own and keeps the object.
// It also wraps window.webkit.messageHandlers.tavro.postMessage: the page still calls
// postMessage({cmd, args} or its JSON text) and gets a Promise of the answer's JSON text, but
// what goes to the native side is {id, key, message}, with an id unique to the document and
// the key the bridge wrote into the script in place of kIpcKeySlot (the script runs in the top
// frame only, so a frame inside the page has no key). An answer ready while the native handler
// runs comes back as WebKit's own reply; otherwise the native side settles that reply with the
// error kIpcAnsweredElsewhere (which the wrapper ignores) and later calls reply(id, text).
// A message that is not a text goes as the wrapper's structured clone of it; one that cannot
// be cloned, which WebKit would leave unsettled, is answered at once as a malformed message,
// and so is one nested deeper than the native reader reads (strict::kMaxDepth levels).
extern const std::string_view kIpcInitScript;
extern const std::string_view kIpcAnsweredElsewhere;
extern const std::string_view kIpcKeySlot;

// `text` as a single-quoted JavaScript string literal, for data carried in script text
// (WebKit keeps the arguments of call_async_javascript_function in the UI process). Quote,
// backslash, control characters, U+2028 and U+2029 are escaped; bytes that are not UTF-8
// become U+FFFD.
std::string js_string_literal(std::string_view text);
void append_js_string_literal(std::string& out, std::string_view text);  // appends the same to `out`

// Sends clicks on target="_blank" links to http(s), mailto and tel addresses to
// "plugin:shell|open" instead of navigating.
extern const std::string_view kLinkHandlerScript;

// Window-drag regions: pressing the primary button inside an element marked
// data-tavro-drag-region (but not on its buttons, links, fields or elements marked
// data-no-drag) moves the window through "plugin:window|start_dragging"; a double click
// there maximizes or restores it.
extern const std::string_view kDragRegionScript;

}  // namespace tavro::shell
