// The update commands of the two local pages. Each checks the label of the calling web
// view before it does anything: the shell's own commands pass no access test.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/labels.h"
#include "fw/app.h"
#include "fw/webview.h"
#include "updater/state.h"

namespace kestrion::updater {

// Labels of the web views allowed to call, compared whole and case-sensitively.
inline constexpr std::array<std::string_view, 1> TITLE_BAR_ONLY{base::CHROME_LABEL};
inline constexpr std::array<std::string_view, 2> TITLE_BAR_AND_DETAILS{base::CHROME_LABEL,
                                                                       base::DETAILS_LABEL};

// True when the label is in the list; a refusal is logged with the label.
bool caller_allowed(std::string_view label, std::span<const std::string_view> allowed);

// Marks the staged update as accepted for installation; nothing staged, nothing changes.
void approve_pending(UpdateState& state);

// Asks the details window to close, when it is open.
void close_details_window(const fw::AppHandle& app);

Stage update_stage(const fw::WebView& caller, UpdateState& state);
void update_approve(const fw::WebView& caller, UpdateState& state);
void update_postpone(const fw::WebView& caller, UpdateState& state);
std::optional<std::string> update_version(const fw::WebView& caller, UpdateState& state);
void update_unapprove(const fw::WebView& caller, UpdateState& state);
void update_open_details(const fw::WebView& caller, const fw::AppHandle& app);
void update_install_now(const fw::WebView& caller, const fw::AppHandle& app, UpdateState& state);
void update_close_details(const fw::WebView& caller);

}  // namespace kestrion::updater
