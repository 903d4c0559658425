// A later launch of the program, handed over by the single-instance component: bring the
// main window back and pass the shell's own links on to the sign-in return.
#pragma once

#include <string>
#include <vector>

#include "fw/app.h"
#include "weburl/url.h"

namespace kestrion::lib {

// The scheme is compared exactly; the parser writes schemes in lower case.
bool is_app_scheme(const weburl::Url& url);

// The arguments that are absolute URLs of the shell's scheme, in argument order.
std::vector<weburl::Url> app_links(const std::vector<std::string>& args);

// Runs on a worker of the async runtime; the window requests are posted, not awaited.
// The window is presented with the later launch's activation token, so that a window
// manager that prevents focus stealing still brings it to the front.
void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd,
                        std::string activation_token = {});

}  // namespace kestrion::lib
