// Injected at document start into every top-level document of the content web view.
// Keeps in the page what only the page can decide: leaving the product's domain on a click,
// a submission or window.open, the device shortcuts for back/forward, and the return event
// after a departure it sent to the system browser.
(function () {
  "use strict";

  // The start page has neither history nor links; nothing to do there.
  if (window.location.protocol === "__FW_ASSET_SCHEME__:" || window.location.hostname === "__FW_SHELL_HOST__") {
    return;
  }

  // Initialisation scripts run again at every navigation and some pages reload same-origin
  // frames: without this guard the listeners would pile up.
  if (window.__kestrionNav) {
    return;
  }
  window.__kestrionNav = true;

  const IS_MAC = "__KESTRION_PLATFORM__" === "macos";
  const IS_TOP_FRAME = (function () {
    try {
      return window.top === window.self;
    } catch (_) {
      return false; // cross-origin frame
    }
  })();
  // The page's copy of the shell's in-app domains.
  const IN_APP = ["__KESTRION_PRODUCT_DOMAIN__"];
  // The hosted application listens for this exact name to refresh its data on return.
  const EXTERNAL_RETURN_EVENT = "kestrion-native:external-returned";

  const AUTH_HANDLER_PATH = "/__/auth/handler";
  const EMULATOR_HANDLER_PATH = "/emulator/auth/handler";
  const HANDLER_HOST_SUFFIX = ".__KESTRION_AUTH_HOSTING_DOMAIN__";
  const PROVIDER_SIGN_IN_HOST = "__KESTRION_IDP_SIGNIN_HOST__";
  const EMULATOR_HOSTS = ["localhost", "127.0.0.1", "[::1]"];

  let wentOut = false;
  const nativeOpen = window.open;

  function back() {
    history.back();
  }

  function forward() {
    history.forward();
  }

  function hostMatches(host, domains) {
    let h = host ? String(host) : "";
    if (h.endsWith(".")) {
      h = h.slice(0, -1);
    }
    h = h.toLowerCase();
    for (const domain of domains) {
      // The dot keeps look-alike hosts (letters glued in front of the domain) out.
      if (h === domain || h.endsWith("." + domain)) {
        return true;
      }
    }
    return false;
  }

  // Must agree with the shell's own rule: window.open is handled here before the shell sees
  // it, so a sign-in popup sent to the browser from here would never start the sign-in.
  function isFederatedSignIn(u) {
    const host = (u.hostname || "").toLowerCase();
    const path = u.pathname || "";
    if (path.startsWith(AUTH_HANDLER_PATH)) {
      const product = IN_APP[0];
      if (host.endsWith(HANDLER_HOST_SUFFIX) || host === product || host.endsWith("." + product)) {
        return true;
      }
    }
    if (EMULATOR_HOSTS.includes(host) && path.startsWith(EMULATOR_HANDLER_PATH)) {
      return true;
    }
    return host === PROVIDER_SIGN_IN_HOST;
  }

  function isExternal(raw) {
    let u;
    try {
      u = new URL(String(raw), window.location.href);
    } catch (_) {
      return false;
    }
    // Mail, telephone, text messages and every other scheme are the shell's handler's.
    if (u.protocol !== "http:" && u.protocol !== "https:") {
      return false;
    }
    // Only the shell can start the browser sign-in.
    if (isFederatedSignIn(u)) {
      return false;
    }
    if (hostMatches(u.hostname, IN_APP)) {
      return false;
    }
    // A page served from a development host does not eject itself.
    if (u.hostname === window.location.hostname) {
      return false;
    }
    return true;
  }

  // true means the request left the page; its outcome is not observed. On false the caller
  // lets the navigation go on, so the shell's handler can still take it.
  function openExternally(raw) {
    const bridge = window.__FW_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== "function") {
      return false;
    }
    try {
      bridge.invoke("plugin:opener|open_url", { url: String(raw) });
    } catch (_) {
      return false;
    }
    wentOut = true;
    return true;
  }

  // What a page gets back from window.open when its new window went to the system browser:
  // the window was opened, just not here.
  function makeWindowStub(url) {
    const stub = {
      opener: null,
      closed: false,
      focus: function () {},
      blur: function () {},
      postMessage: function () {},
      close: function () {
        stub.closed = true;
      },
    };
    Object.defineProperty(stub, "location", {
      enumerable: true,
      get: function () {
        return { href: String(url) };
      },
    });
    return stub;
  }

  function isNavButton(event) {
    return event.button === 3 || event.button === 4;
  }

  function isEditing(element) {
    if (!element) {
      return false;
    }
    const tag = String(element.tagName || "").toLowerCase();
    return tag === "input" || tag === "textarea" || element.isContentEditable === true;
  }

  function resolvedHref(link, attribute) {
    if (typeof link.href === "string") {
      return link.href;
    }
    try {
      return new URL(attribute, document.baseURI).href; // SVG links carry no string href
    } catch (_) {
      return attribute;
    }
  }

  // Some departures change state on the server while the window stays on its page; the
  // hosted application does not refresh on focus by itself. In a frame nobody listens.
  if (IS_TOP_FRAME) {
    window.addEventListener("focus", function () {
      if (!wentOut) {
        return;
      }
      wentOut = false;
      window.dispatchEvent(new CustomEvent(EXTERNAL_RETURN_EVENT));
    });
  }

  // Capture phase: runs before the hosted application's own handlers.
  if (IS_TOP_FRAME) {
    document.addEventListener("click", function (event) {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey) {
        return;
      }
      const start = event.target;
      if (!(start instanceof Element)) {
        return;
      }
      const link = start.closest("a[href], area[href]");
      if (!link) {
        return;
      }
      const href = link.getAttribute("href");
      if (!href || !isExternal(href)) {
        return;
      }
      if (openExternally(resolvedHref(link, href))) {
        event.preventDefault();
      }
    }, true);

    // The system browser gets the action address alone, without the form's fields.
    document.addEventListener("submit", function (event) {
      if (event.defaultPrevented) {
        return;
      }
      const form = event.target;
      if (!(form instanceof HTMLFormElement)) {
        return;
      }
      // The button that submitted decides where the form goes, over the form's own values.
      const submitter = event.submitter instanceof HTMLElement ? event.submitter : null;
      const fromSubmitter = function (name) {
        return submitter && submitter.hasAttribute(name) ? submitter.getAttribute(name) : null;
      };
      const formaction = fromSubmitter("formaction");
      const action = formaction !== null ? formaction : form.getAttribute("action");
      const formtarget = fromSubmitter("formtarget");
      const target = formtarget !== null ? formtarget : form.getAttribute("target") || "";
      // Aimed at a named frame of the page: that frame loads it.
      if (target !== "" && target.charAt(0) !== "_") {
        return;
      }
      if (!action || !isExternal(action)) {
        return;
      }
      let address;
      try {
        address = new URL(action, document.baseURI).href;
      } catch (_) {
        return;
      }
      if (openExternally(address)) {
        event.preventDefault();
      }
    }, true);
  }

  // The shell denies every new window, so the native open returns null, which pages read as
  // a blocked popup although the document did open in the browser.
  window.open = function (url, target, features) {
    const given = url !== undefined && url !== null && String(url) !== "";
    if (given && isExternal(url)) {
      let address = null;
      try {
        address = new URL(String(url), window.location.href).href;
      } catch (_) {
        address = null;
      }
      if (address !== null && openExternally(address)) {
        return makeWindowStub(url);
      }
    }
    const opened = nativeOpen.call(window, url, target, features);
    if (opened) {
      return opened;
    }
    if (!given) {
      return opened;
    }
    return makeWindowStub(url);
  };

  // Command (macOS) or Alt with [ ] or the arrows. In text fields Command+arrow moves the caret.
  window.addEventListener("keydown", function (event) {
    if (event.defaultPrevented) {
      return;
    }
    const modifier = IS_MAC ? event.metaKey : event.altKey;
    if (!modifier || event.ctrlKey || event.shiftKey) {
      return;
    }
    let go;
    if (event.key === "ArrowLeft" || event.key === "[") {
      go = back;
    } else if (event.key === "ArrowRight" || event.key === "]") {
      go = forward;
    } else {
      return;
    }
    if (isEditing(document.activeElement)) {
      return;
    }
    event.preventDefault();
    go();
  }, true);

  // On macOS Command+R belongs to the application menu; elsewhere there is no menu.
  if (!IS_MAC) {
    window.addEventListener("keydown", function (event) {
      if (event.defaultPrevented) {
        return;
      }
      const ctrlR = event.ctrlKey && !event.altKey && (event.key === "r" || event.key === "R");
      if (ctrlR || event.key === "F5") {
        event.preventDefault();
        window.location.reload();
      }
    }, true);
  }

  // Side buttons, as in browsers; the web view does not wire them itself.
  window.addEventListener("mousedown", function (event) {
    if (isNavButton(event)) {
      event.preventDefault();
    }
  }, true);

  window.addEventListener("mouseup", function (event) {
    if (event.button === 3) {
      event.preventDefault();
      back();
    } else if (event.button === 4) {
      event.preventDefault();
      forward();
    }
  }, true);
})();
