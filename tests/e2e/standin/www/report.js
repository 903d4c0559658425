// Shared by the stand-in's pages: report to the stand-in what the page saw, then run the
// scenario the test set for this page.
(function () {
  "use strict";
  function report(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, url: location.href }, data || {}));
    return fetch("/__report", { method: "POST", headers: { "content-type": "application/json" }, body: body })
      .catch(function () {});
  }
  window.kreport = report;
  // Asks `path` every 100 ms, at most `limit` times, and hands each new non-empty answer to
  // `onValue`: how a page takes the test's next step. A request that never settles is
  // given up after 3 s, so that it cannot end the polling.
  window.kpoll = function (path, onValue, limit) {
    let seen = null, polls = 0;
    function poll() {
      if (++polls > limit) return;
      const abort = new AbortController();
      const timer = setTimeout(function () { abort.abort(); }, 3000);
      fetch(path, { cache: "no-store", signal: abort.signal })
        .then(function (r) { return r.ok ? r.text() : ""; })
        .then(function (value) {
          clearTimeout(timer);
          if (value && value !== seen) {
            seen = value;
            onValue(value);
          }
        })
        .catch(function () {})
        .then(function () { setTimeout(poll, 100); });
    }
    poll();
  };
  window.kinvoke = function (cmd, args) {
    const bridge = window.__FW_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== "function") {
      return report("invoke", { cmd: cmd, ok: false, error: "no bridge" });
    }
    return bridge.invoke(cmd, args || {}).then(
      function (value) { return report("invoke", { cmd: cmd, ok: true, value: value === undefined ? null : value }); },
      function (error) { return report("invoke", { cmd: cmd, ok: false, error: String(error && error.message || error) }); });
  };
  window.addEventListener("kestrion-native:external-returned", function () {
    report("returned", {});
  });
  window.addEventListener("load", function () {
    report("load", {
      title: document.title,
      userAgent: navigator.userAgent,
      target: typeof window.__KESTRION_TARGET__ === "string" ? window.__KESTRION_TARGET__ : null,
      bridge: typeof window.__FW_BRIDGE__,
      navInstalled: window.__kestrionNav === true,
      historyLength: history.length,
      topFrame: window.top === window.self
    }).then(function () {
      const s = document.createElement("script");
      s.src = "/__scenario.js?page=" + encodeURIComponent(location.pathname);
      document.body.appendChild(s);
    });
  });
})();
