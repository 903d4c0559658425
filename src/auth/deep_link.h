// The sign-in return link kestrion://auth?code=..&state=.. and the window it brings back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fw/app.h"
#include "fw/events.h"
#include "weburl/url.h"

namespace kestrion::auth {

inline constexpr std::size_t MAX_PARAM_LEN = 512;

// What an accepted return link starts: the code exchange, with the code and the pending
// sign-in's verifier. The exchange lives in the module above this one: setup passes
// handoff::spawn_code_exchange, tests a recorder.
using ExchangeStarter = std::function<void(const fw::AppHandle& app, std::string code, std::string verifier)>;

// Listener of "deep-link://new-url": the payload is a JSON array of URL strings; a payload
// that does not read so is dropped whole.
void deep_link_listener(const fw::AppHandle& app, const fw::Event& event,
                        const ExchangeStarter& start_exchange);

// Checks the link's form, brings the main window to the front, takes the pending sign-in
// and, when the state matches, starts the exchange. Never fails towards its caller.
void handle_deep_link(const fw::AppHandle& app, const weburl::Url& url,
                      const ExchangeStarter& start_exchange);

// Unminimises, shows and focuses the window "main"; each error is dropped.
void focus_main_window(const fw::AppHandle& app);

}  // namespace kestrion::auth
