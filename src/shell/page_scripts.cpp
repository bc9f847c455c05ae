#include "shell/page_scripts.h"

namespace tavro::shell {

const std::string_view kIpcInitScript = R"js((function () {
  if (window.__TAVRO_IPC__) return;
  window.__TAVRO_IPC__ = {
    channel: function (id, events) {},
    event: function (name, payload) {}
  };
})();
)js";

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
