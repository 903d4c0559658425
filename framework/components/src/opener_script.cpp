/*
 * Provides the page script for the opener component. It turns qualifying link clicks into
 * "open_url" calls on the page bridge.
 */
#include "fw/components/opener.h"

namespace fw::opener {

// Bubbling phase on the window: the page's own handlers run first and may cancel the click.
std::string_view page_script() {
  // The script acts only on a plain primary-button click, or a ctrl/shift click, on an `a[href]`.
  // Meta and alt clicks are ignored. The link must resolve against the base URI to http, https,
  // mailto or tel, and must target `_blank` unless ctrl or shift is held. The default action is
  // prevented only when a bridge is present, and a rejected promise is swallowed.
  return R"JS((function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var node = event.target;
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    var link = element && typeof element.closest === 'function' ? element.closest('a[href]') : null;
    if (!link) return;
    var raw = typeof link.href === 'string' ? link.href : link.getAttribute('href');
    var url;
    try {
      url = new URL(raw, document.baseURI);
    } catch (e) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    var target = link.getAttribute('target');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var bridge = window.__FW_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    event.preventDefault();
    var pending = bridge.invoke('plugin:opener|open_url', { url: url.href });
    if (pending && typeof pending.catch === 'function') pending.catch(function () {});
  });
})();
)JS";
}

}  // namespace fw::opener
