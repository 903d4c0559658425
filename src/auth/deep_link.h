// The sign-in return link kestrion://auth?code=..&state=.. and the window it brings back.
#pragma once

#include <cstddef>
#include <string_view>

#include "fw/app.h"
#include "fw/events.h"
#include "weburl/url.h"

namespace kestrion::auth {

inline constexpr std::size_t MAX_PARAM_LEN = 512;

// Listener of "deep-link://new-url": the payload is a JSON array of URL strings.
void deep_link_listener(const fw::AppHandle& app, const fw::Event& event);

void handle_deep_link(const fw::AppHandle& app, const weburl::Url& url);

// Unminimises, shows and focuses the window "main"; each error is dropped.
void focus_main_window(const fw::AppHandle& app);

}  // namespace kestrion::auth
