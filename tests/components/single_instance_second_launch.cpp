// A later launch of an application with the single-instance component, as its own
// process, with the logging component after it as in the shell. Environment:
// FW_TEST_SOCKET_DIR (where the instances meet), FW_TEST_IDENTIFIER, and optionally
// FW_TEST_HAND_OVER_MS (how long to keep trying an instance that does not answer).
// Ends with 0 from inside the component when a running instance took the launch, with 1
// when one is alive but never took it; 3 when it became the running instance itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fw/app.h"
#include "fw/components/logging.h"
#include "fw/components/single_instance.h"
#include "fw/memory/memory_backend.h"

int main() {
  const char* dir = std::getenv("FW_TEST_SOCKET_DIR");
  const char* identifier = std::getenv("FW_TEST_IDENTIFIER");
  if (dir == nullptr || identifier == nullptr) return 2;

  fw::single_instance::Options options;
  options.directory = dir;
  if (const char* window = std::getenv("FW_TEST_HAND_OVER_MS"))
    options.hand_over_window = std::chrono::milliseconds(std::stol(window));
  fw::Builder builder(std::make_unique<fw::memory::MemoryBackend>());
  builder
      .plugin(fw::make_single_instance(
          [](const fw::AppHandle&, std::vector<std::string>, std::string, std::string) {},
          std::move(options)))
      .plugin(fw::make_logging(fw::logging::Options{.level = fw::log::Level::Info, .to_stdout = false}));
  fw::AppContext context;
  context.config.identifier = identifier;
  context.config.product_name = "Second Launch";
  auto app = builder.build(std::move(context));
  if (!app) return 4;
  app->run();
  std::puts("became the running instance");
  return 3;
}
