// The demo builds' stand-in port from the environment: only a real port is taken, only
// addresses on a loopback origin move, and builds that are not demo builds take nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/stand_in_port.h"
#include "build_settings.h"

namespace kestrion::base {
namespace {

TEST(StandInPort, OnlyADecimalPortIsTakenAndOnlyInDemoBuilds) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {{"27450", 27450},        {"1", 1},
               {"65535", 65535},        {"0", std::nullopt},
               {"65536", std::nullopt}, {"", std::nullopt},
               {"-1", std::nullopt},    {"+80", std::nullopt},
               {" 80", std::nullopt},   {"80 ", std::nullopt},
               {"8o", std::nullopt},    {"99999999999", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if constexpr (settings::DEMO) {
      EXPECT_EQ(stand_in_port_from(c.text), c.port);
    } else {
      EXPECT_EQ(stand_in_port_from(c.text), std::nullopt);
    }
  }
}

TEST(StandInPort, AddressesOnTheLoopbackOriginMoveAndNoOthers) {
  const std::string origin = "https://localhost:47443";
  struct Case {
    std::string url;
    std::string origin;
    std::string moved;
  } cases[] = {
      {origin, origin, "https://localhost:27450"},
      {origin + "/exchangeNativeSession", origin, "https://localhost:27450/exchangeNativeSession"},
      {origin + "/*", origin, "https://localhost:27450/*"},
      {origin + "?a=1#b", origin, "https://localhost:27450?a=1#b"},
      {origin + "#b", origin, "https://localhost:27450#b"},
      // Not that origin: another port, another host that starts alike, another address.
      {origin + "0/x", origin, origin + "0/x"},
      {"https://localhost:47443.example/x", origin, "https://localhost:47443.example/x"},
      {"https://*.localhost/*", origin, "https://*.localhost/*"},
      {"https://127.0.0.2:47443/partner", origin, "https://127.0.0.2:47443/partner"},
      {"http://localhost:47443/x", origin, "http://localhost:47443/x"},
      // Other loopback origins move too, one without a port gains one.
      {"https://127.0.0.1:8443/x", "https://127.0.0.1:8443", "https://127.0.0.1:27450/x"},
      {"https://[::1]:8443/x", "https://[::1]:8443", "https://[::1]:27450/x"},
      {"https://localhost/x", "https://localhost", "https://localhost:27450/x"},
      // A hosted origin never moves, nor an origin that is not one as written.
      {"https://app.kestrion.example/x", "https://app.kestrion.example", "https://app.kestrion.example/x"},
      {"https://LOCALHOST:47443/x", "https://LOCALHOST:47443", "https://LOCALHOST:47443/x"},
      {"https://localhost:47443/x", "https://localhost:47443/", "https://localhost:47443/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " on " + c.origin);
    EXPECT_EQ(moved_to_port(c.url, c.origin, 27450), c.moved);
  }
}

}  // namespace
}  // namespace kestrion::base
