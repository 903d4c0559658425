// The page side of the invoke bridge: the script put first into every page, and the
// names it relies on.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The frozen page object whose invoke(command, args) returns a Promise.
inline constexpr std::string_view BRIDGE_OBJECT = "__FW_BRIDGE__";

// Where an identity handed over before the bridge script ran waits for it.
inline constexpr std::string_view EARLY_IDENTITY = "__FW_DOCUMENT__";

// The bridge script for one application: keeps the invoke key and the document's identity
// inside a closure and posts {"cmd":...,"args":...,"key":...,"doc":...,"origin":...} as JSON
// text to the "fwInvoke" message handler; "origin" is the sending document's own.
std::string bridge_script(std::string_view invoke_key);

// Hands a committed document its identity (an id made by the core) that its bridge adds to
// every message; the bridge takes it only when its document has the given origin.
std::string document_identity_script(std::string_view document_id, std::string_view origin);

// The document-start script that gives the next document of a view, before its bridge
// script runs, the identity that its commit will bind to it (see NativeWebViewHooks).
std::string next_document_identity_script(std::string_view document_id);

// Equal texts, compared in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace fw
