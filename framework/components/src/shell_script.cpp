/*
 * Provides the page script for the shell component. It routes clicks on links to the "shell.open"
 * command.
 */
#include "fw/components/shell.h"

namespace fw::shell {

std::string_view page_script() {
  // The listener goes on document.body. It is installed at DOMContentLoaded while the document is
  // still loading, or at once otherwise, and not at all if there is no body then. The script
  // handles any anchor with target `_blank` whose resolved href starts with one of the four
  // prefixes. It prevents the default action whether or not the bridge exists, and it swallows a
  // rejected invoke.
  return R"JS((function () {
  'use strict';
  var PREFIXES = ['http://', 'https://', 'mailto:', 'tel:'];
  function opensInBrowser(href) {
    for (var i = 0; i < PREFIXES.length; i++) {
      if (href.indexOf(PREFIXES[i]) === 0) return true;
    }
    return false;
  }
  function onClick(event) {
    var node = event.target;
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    var link = element && typeof element.closest === 'function' ? element.closest('a') : null;
    if (!link) return;
    var href = typeof link.href === 'string' ? link.href : '';
    if (href === '' || !opensInBrowser(href) || link.target !== '_blank') return;
    var bridge = window.__FW_BRIDGE__;
    if (bridge && typeof bridge.invoke === 'function') {
      var pending = bridge.invoke('plugin:shell|open', { path: href });
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    }
    event.preventDefault();
  }
  function install() {
    if (document.body) document.body.addEventListener('click', onClick);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install);
  } else {
    install();
  }
})();
)JS";
}

}  // namespace fw::shell
