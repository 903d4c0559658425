// Shared by the attack pages: what a page saw is kept in its origin's storage, because a
// page that is leaving cannot report it over the network (the engine stops the old page's
// loads once a navigation has started). The collect page reports it afterwards.
(function () {
  "use strict";
  function read() {
    try { return JSON.parse(localStorage.getItem("attack") || "{}"); } catch (e) { return {}; }
  }
  function write(all) { localStorage.setItem("attack", JSON.stringify(all)); }
  window.kkeep = function (name, value) { var all = read(); all[name] = value; write(all); };
  window.kcount = function (name) { var all = read(); all[name] = (all[name] || 0) + 1; write(all); };
  window.kcollect = function () { var all = read(); localStorage.removeItem("attack"); return all; };
})();
