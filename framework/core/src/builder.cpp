/*
 * Collects the parts of an application (backend, components, managed state, URI scheme handlers,
 * invoke handler, remote predicate and setup callback) in Impl, and `build` moves them into a
 * shared `detail::AppCore`. The constructor draws the invoke key right away, so `invoke_key()` can
 * be read before `build`. `build` can run once: it moves the backend out, and a later call finds
 * it null and returns an error. Inside `build` the order is fixed: core command groups are
 * prepended, duplicate names are rejected, `before_initialize` runs, URI schemes are registered,
 * application info is set, and only then does each component initialise.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "app_core.h"
#include "asset_handler.h"
#include "commands/core_commands.h"
#include "fw/app.h"
#include "fw/support/crypto.h"
#include "fw/support/stop_process.h"
#include "fw/support/z85.h"

namespace fw {
namespace {

// The key is 16 entropy bytes in Z85 text. On any failure the process stops, so a Builder always
// holds a key.
std::string draw_invoke_key() {
  auto bytes = entropy_bytes16();
  if (!bytes) stop_process("cannot draw the invoke key: " + bytes.error().message);
  auto key = z85_encode(*bytes);
  if (!key) stop_process("cannot encode the invoke key: " + key.error().message);
  return std::move(*key);
}

// A scheme must start with a lowercase letter, followed by lowercase letters, digits, '+', '-' or
// '.'. For example, "app-data" passes, while "1app" and "App" fail. Each char is cast to unsigned
// char first, because `<cctype>` needs non-negative values.
bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s.front()))) return false;
  for (unsigned char c : s) {
    if (!(std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace

// Holds what the builder methods set until `build` moves it into the core. After the Builder is
// moved from, `impl_` is null, which `build` checks.
struct Builder::Impl {
  std::unique_ptr<Backend> backend;
  std::string key;
  std::vector<std::unique_ptr<Component>> components;
  // One value per type: `manage_any` refuses a second value for a type that is already present.
  std::map<std::type_index, std::shared_ptr<void>> states;
  // Kept in the order they were registered. Names are not checked here; `build` validates them and
  // rejects duplicates.
  std::vector<std::pair<std::string, UriSchemeHandler>> schemes;
  InvokeHandler invoke_handler;
  std::function<bool(const weburl::Url&)> trusted_remote;
  std::function<Status(App&)> setup;
};

Builder::Builder(std::unique_ptr<Backend> backend) : impl_(std::make_unique<Impl>()) {
  impl_->backend = std::move(backend);
  impl_->key = draw_invoke_key();
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// A null component is ignored rather than stored.
Builder& Builder::plugin(std::unique_ptr<Component> component) {
  if (component) impl_->components.push_back(std::move(component));
  return *this;
}

// `emplace` does not overwrite, so its `.second` is false for a repeated type, and that stops the
// process.
void Builder::manage_any(std::type_index type, std::shared_ptr<void> value) {
  if (!impl_->states.emplace(type, std::move(value)).second)
    stop_process(std::string("state of type ") + type.name() + " is already managed");
}

Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme, UriSchemeHandler handler) {
  impl_->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::trusted_remote(std::function<bool(const weburl::Url&)> predicate) {
  impl_->trusted_remote = std::move(predicate);
  return *this;
}

Builder& Builder::setup(std::function<Status(App&)> setup) {
  impl_->setup = std::move(setup);
  return *this;
}

const std::string& Builder::invoke_key() const noexcept {
  return impl_->key;
}

// The backend being null means an earlier `build` already moved it out. A null `impl_` means this
// Builder was moved from.
Result<App> Builder::build(AppContext context) {
  if (!impl_ || !impl_->backend) return error("the builder was already used");
  // The core gets the same key that `invoke_key()` returned to the caller.
  auto core = std::make_shared<detail::AppCore>(std::move(impl_->backend), std::move(context), impl_->key);
  core->invoke_handler = std::move(impl_->invoke_handler);
  core->trusted_remote = std::move(impl_->trusted_remote);
  core->setup = std::move(impl_->setup);
  core->states = std::move(impl_->states);
  core->runtime = std::make_unique<Runtime>();

  // The framework's own command groups come first, ahead of the application's components.
  auto groups = detail::make_core_commands();
  // Because the core groups are inserted at the front, they sit first in `components`, ahead of
  // every application component.
  impl_->components.insert(impl_->components.begin(), std::make_move_iterator(groups.begin()),
                           std::make_move_iterator(groups.end()));
  std::vector<std::string> names;
  // Names are checked by a linear scan. For example, an application component named "window"
  // collides with the core group "window", and the build fails.
  for (const auto& c : impl_->components) {
    std::string name(c->name());
    if (std::ranges::find(names, name) != names.end()) return error("component {} is registered twice", name);
    names.push_back(std::move(name));
  }
  core->components = std::move(impl_->components);

  // A process that only hands its launch to a running instance ends in here, before any
  // component opens the files that the running instance writes.
  {
    // `early` is scoped to this block, so the handle is gone before the schemes are registered.
    AppHandle early(core);
    for (Component* c : core->component_list())
      detail::guarded("component before_initialize", [&] { c->before_initialize(early); });
  }

  // "asset" is entered in `local_schemes` first. An application scheme with the same name then
  // fails the duplicate check below.
  core->local_schemes.emplace(ASSET_SCHEME);
  if (auto st =
          core->backend->register_uri_scheme(std::string(ASSET_SCHEME), detail::make_asset_handler(core));
      !st)
    return error("asset protocol: {}", st.error().message);
  for (auto& [scheme, handler] : impl_->schemes) {
    if (!valid_scheme(scheme)) return error("invalid URI scheme name \"{}\"", scheme);
    if (core->local_schemes.contains(scheme)) return error("URI scheme {} is registered twice", scheme);
    core->local_schemes.insert(scheme);
    if (auto st =
            core->backend->register_uri_scheme(scheme, detail::make_scheme_handler(core, std::move(handler)));
        !st)
      return error("URI scheme {}: {}", scheme, st.error().message);
  }
  // The handlers were moved out in the loop, so only moved-from entries are left to clear.
  impl_->schemes.clear();

  core->backend->set_application_info(core->context.config, core->context.package);
  if (core->context.trusted_certificate) core->backend->trust_certificate(*core->context.trusted_certificate);

  AppHandle handle(core);
  for (Component* c : core->component_list()) {
    const auto& plugins = core->context.config.plugins;
    auto it = plugins.find(c->name());
    const Json* settings = it == plugins.end() ? nullptr : &it->second;
    // `st` starts as this error. If the guarded call never assigns it, the component counts as
    // failed.
    Status st = error("component {} failed to initialise", c->name());
    detail::guarded("component initialisation", [&] { st = c->initialize(handle, settings); });
    if (!st) {
      // The message joins the component name with its error. The error's kind is kept for the
      // returned error.
      std::string message = fmt::format("component {}: {}", c->name(), st.error().message);
      const ErrorKind kind = st.error().kind;
      // The core is shut down before the error is returned, since no App will own it.
      core->shutdown();
      return error_message(std::move(message), kind);
    }
  }
  return App(std::move(core));
}

}  // namespace fw
