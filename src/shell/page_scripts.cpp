/*
 * Holds the JavaScript for the shell's pages and the quoting of text that goes into script source.
 * In the first script a call that is not a text is cloned and measured for depth; then each call
 * gets an id and waits in `waiting`. Either WebKit's own reply or ipc.reply() takes the entry out,
 * and the one that removes it settles the Promise, so a late or second answer is dropped. The link
 * and drag scripts look up the tavro handler when an event fires, so in a document where the first
 * script has run their calls take the same path.
 */
#include "shell/page_scripts.h"

#include <string>

#include "core/strict_json.h"
#include "core/text.h"

namespace tavro::shell {

// Has to equal `handled` in the script letter for letter. With a different text the wrapper would
// take the native side's error for a failed call, remove the entry and reject, and the real answer
// would then find no entry in reply().
const std::string_view kIpcAnsweredElsewhere = "tavro: answered through __TAVRO_IPC__";
// Stands between single quotes in the script, so the text put in its place must be valid there as
// it is, with no bare quote, backslash or line break.
const std::string_view kIpcKeySlot = "__TAVRO_IPC_KEY__";

namespace {

// Where the IPC script takes the deepest nesting the native reader accepts.
constexpr std::string_view kMaxDepthSlot = "__TAVRO_IPC_MAX_DEPTH__";

std::string with_max_depth(std::string script) {
  // Replaces the first occurrence only, and the number lands as a bare JavaScript number. If the
  // slot were gone from the script, find() would give npos and replace() would throw while the
  // program's statics are still being set up.
  script.replace(script.find(kMaxDepthSlot), kMaxDepthSlot.size(), std::to_string(strict::kMaxDepth));
  return script;
}

// The text above appears once more in the script, as `handled`; the key's slot, once, as `key`.
const std::string kIpcInitScriptText = with_max_depth(R"js((function () {
  if (window.__TAVRO_IPC__) return;
  var ipc = (window.__TAVRO_IPC__ = {
    channel: function (id, events) {},
    event: function (name, payload) {}
  });
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavro;
  if (!handler) return;
  // Bound now, before any script of the page runs: the page cannot see what goes through it.
  var post = Function.prototype.call.bind(handler.postMessage);
  // Only this document's wrapper holds the key; a frame inside the page has none.
  var key = '__TAVRO_IPC_KEY__';
  var handled = 'tavro: answered through __TAVRO_IPC__';
  // Ids are unique to this document: an answer meant for an earlier one never matches.
  var words = new Uint32Array(2);
  crypto.getRandomValues(words);
  var prefix = words[0].toString(36) + words[1].toString(36) + '.';
  var next = 0;
  var waiting = new Map();
  Object.defineProperty(ipc, 'reply', {
    value: function (id, text) {
      var call = waiting.get(id);
      if (!call) return;
      waiting.delete(id);
      call.resolve(text);
    }
  });
  // What WebKit cannot clone (a function, a Symbol, a Proxy, a DOM node, a getter that throws,
  // nesting too deep) it neither carries nor refuses: its promise would never settle. So the
  // message goes as a clone made here, which no getter or Proxy of the page can change, and
  // one that cannot be cloned is refused at once as the native side refuses a malformed one.
  // A text (a message with a file, tens of MB) always goes, as it is.
  var clone = window.structuredClone.bind(window);
  var malformed = JSON.stringify({ ok: false, error: 'invalid IPC message: expected {cmd, args}' });
  // The native side reads no message nested deeper than this, the message itself counting as
  // the first level of the objects and arrays its JSON has. WebKit carries {id, key, message},
  // one level more than it clones, and nesting of tens of thousands crashes its web process or
  // leaves the post unsettled, so the clone, which is exactly what goes, is measured first.
  // Without recursion: a page can nest 40,000 deep. An object reached again is walked again
  // only from deeper than before, so shared parts and cycles (which JSON cannot write) cost at
  // most maxDepth walks each.
  var maxDepth = __TAVRO_IPC_MAX_DEPTH__;
  var keys = Object.keys;
  var isArray = Array.isArray;
  var isView = ArrayBuffer.isView;
  var protoOf = Object.getPrototypeOf;
  var Levels = Map;
  // JSON writes these as a text, a number or a boolean.
  var scalars = [Date.prototype, Number.prototype, String.prototype, Boolean.prototype];
  var tooDeep = function (root) {
    var values = [];
    var levels = [];
    var deepest = new Levels();
    var add = function (v, level) {
      if (v === null || typeof v !== 'object') return;
      var proto = protoOf(v);
      for (var k = 0; k < scalars.length; k++) if (proto === scalars[k]) return;
      values[values.length] = v;
      levels[levels.length] = level;
    };
    add(root, 1);
    while (values.length) {
      var v = values.pop();
      var level = levels.pop();
      if (level > maxDepth) return true;
      // A typed array holds only numbers. (A Map or a Set has no keys of its own: its JSON is {}.)
      if (isView(v) || deepest.get(v) >= level) continue;
      deepest.set(v, level);
      if (isArray(v)) {
        for (var i = 0; i < v.length; i++) add(v[i], level + 1);
      } else {
        var names = keys(v);
        for (var j = 0; j < names.length; j++) add(v[names[j]], level + 1);
      }
    }
    return false;
  };
  handler.postMessage = function (message) {
    if (typeof message !== 'string') {
      try {
        message = clone(message);
      } catch (e) {
        return Promise.resolve(malformed);
      }
      if (tooDeep(message)) return Promise.resolve(malformed);
    }
    var id = prefix + ++next;
    return new Promise(function (resolve, reject) {
      waiting.set(id, { resolve: resolve, reject: reject });
      var fail = function (e) {
        if (waiting.delete(id)) reject(e);
      };
      try {
        // An answer ready at once is WebKit's own reply; otherwise that reply is settled with
        // `handled` and the answer comes through reply().
        post(handler, { id: id, key: key, message: message }).then(
          function (text) {
            if (waiting.delete(id)) resolve(text);
          },
          function (e) {
            if (!e || e.message !== handled) fail(e);
          }
        );
      } catch (e) {
        fail(e);
      }
    });
  };
})();
)js");

}  // namespace

// Views the string built above at program start, so it must stay below it: statics of one source
// file are initialized from top to bottom. A static initializer in another source file may run
// earlier and find this view still empty.
const std::string_view kIpcInitScript = kIpcInitScriptText;

// The text it's becomes 'it\'s', and an empty text just the two quotes. `text` must not point into
// `out`, whose buffer may move when it grows.
void append_js_string_literal(std::string& out, std::string_view text) {
  std::string lossy;
  // `lossy` is declared outside the condition because `text` views it for the rest of the
  // function.
  if (!is_valid_utf8(text)) text = lossy = lossy_utf8(text);
  // Room for the text, the two quotes and an eighth more for escapes: 800 bytes reserve 902. A
  // text with more escapes still fits, as the string grows by itself.
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  out += '\'';
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up: these would then
    // count as control characters, and the comparison with 0xE2 would never hold.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // JavaScript reads exactly two hex digits after \x, so a digit that follows in the text is
      // not drawn into the escape.
      out += "\\x";
      append_hex(out, {&c, 1});
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older engines' string literals.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes; the loop's own step passes the lead byte.
      i += 2;
    } else {
      // Double quotes need no escape inside single quotes, and the bytes of other multibyte
      // characters go through unchanged.
      out += static_cast<char>(c);
    }
  }
  out += '\'';
}

std::string js_string_literal(std::string_view text) {
  std::string out;
  append_js_string_literal(out, text);
  return out;
}

const std::string_view kLinkHandlerScript = R"js((function () {
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];
  function install() {
    // Capture phase: the page's own handlers may stop the event from bubbling.
    document.addEventListener('click', function (e) {
      var a = e.target && e.target.closest ? e.target.closest('a') : null;
      if (!a || a.target !== '_blank') return;
      var href = a.href;
      if (!href || !a.getAttribute('href')) return;
      if (!schemes.some(function (s) { return href.indexOf(s) === 0; })) return;
      e.preventDefault();
      window.webkit.messageHandlers.tavro
        .postMessage({ cmd: 'plugin:shell|open', args: { path: href } })
        .catch(function () {});
    }, true);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
)js";

// The second press of a double click has detail 2, so it starts no drag and is left to dblclick. A
// control blocks the drag only if the region contains it: a button inside the region does, and so
// does a region that is itself a button, but a region placed inside a data-no-drag element can
// still be dragged.
const std::string_view kDragRegionScript = R"js((function () {
  var controls = 'button, a, input, textarea, select, [role="button"], [data-no-drag]';
  function run(cmd) {
    window.webkit.messageHandlers.tavro.postMessage({ cmd: cmd, args: {} }).catch(function () {});
  }
  // The region the press is in, unless it is on one of the region's controls.
  function inRegion(e) {
    var t = e.target;
    if (e.button !== 0 || !t || !t.closest) return false;
    var region = t.closest('[data-tavro-drag-region]');
    if (!region) return false;
    var control = t.closest(controls);
    return !control || !region.contains(control);
  }
  document.addEventListener('mousedown', function (e) {
    if (!inRegion(e) || e.detail !== 1) return;
    e.preventDefault();
    run('plugin:window|start_dragging');
  });
  document.addEventListener('dblclick', function (e) {
    if (!inRegion(e)) return;
    e.preventDefault();
    run('plugin:window|internal_toggle_maximize');
  });
})();
)js";

}  // namespace tavro::shell
