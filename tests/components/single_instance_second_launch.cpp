// A later launch of an application with the single-instance component, as its own
// process. Environment: FW_TEST_SOCKET_DIR (where the instances meet) and
// FW_TEST_IDENTIFIER. Ends with 0 from inside the component when a running instance took
// the launch; 3 when it became the running instance itself.
#include <cstdio>
#include <cstdlib>

#include "fw/app.h"
#include "fw/components/single_instance.h"
#include "fw/memory/memory_backend.h"

int main() {
  const char* dir = std::getenv("FW_TEST_SOCKET_DIR");
  const char* identifier = std::getenv("FW_TEST_IDENTIFIER");
  if (dir == nullptr || identifier == nullptr) return 2;

  fw::single_instance::Options options;
  options.directory = dir;
  fw::Builder builder(std::make_unique<fw::memory::MemoryBackend>());
  builder.plugin(fw::make_single_instance([](const fw::AppHandle&, std::vector<std::string>, std::string) {},
                                          std::move(options)));
  fw::AppContext context;
  context.config.identifier = identifier;
  context.config.product_name = "Second Launch";
  auto app = builder.build(std::move(context));
  if (!app) return 4;
  app->run();
  std::puts("became the running instance");
  return 3;
}
