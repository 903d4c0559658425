// Demo builds only: the port of the loopback stand-in they talk to may come from the
// environment, so that end-to-end runs side by side each reach a stand-in of their own.
// Every address on the compiled-in target's origin (the hosted application, the code
// exchange, the access table's entry for it) moves to that port together. Other builds
// read nothing and keep every address as compiled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrion::base {

inline constexpr const char* STAND_IN_PORT_VARIABLE = "KESTRION_TEST_PORT";

// A port from 1 to 65535 in decimal digits; nullopt for anything else, and in builds that
// are not demo builds.
std::optional<std::uint16_t> stand_in_port_from(std::string_view text);

// `url` with `origin` (a loopback "https://host:port" origin) at its start moved to
// `port`; unchanged when it does not start with that origin or the origin is not loopback.
std::string moved_to_port(std::string_view url, std::string_view origin, std::uint16_t port);

// `url` as this run reaches it: moved to the variable's port when one is set (read once,
// at the first call, which start-up makes) and the URL is on the compiled-in target's
// origin. An unusable value is refused once on standard error.
std::string on_stand_in_port(std::string_view url);

}  // namespace kestrion::base
