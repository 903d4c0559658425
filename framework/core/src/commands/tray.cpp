// plugin:tray|...: status icons in the desktop's panel, each a resource of the web view
// that made it (so it goes with `resources|close` and with its web view). A chosen item of
// a tray's menu raises "menu:activated"; what the panel reports of the icon itself raises
// "tray:event", both in that web view only. A backend without trays answers every command
// with "not available on this platform".
#include <atomic>
#include <filesystem>

#include "command_group.h"
#include "core_commands.h"
#include "fw/app.h"
#include "fw/support/xdg.h"
#include "menu_node.h"

namespace fw::detail {
namespace {

namespace fs = std::filesystem;

// The event name under which on_event delivers the panel's reports about the icon.
constexpr std::string_view TRAY_EVENT = "tray:event";

// One tray as a table entry. id is the text name that get_by_id and remove_by_id match, which is
// separate from the numeric table id. native owns the backend tray, so destroying this resource
// also destroys the native tray.
struct TrayResource : Resource {
  std::string id;
  std::unique_ptr<NativeTray> native;
};

std::string_view direction_name(TrayEvent::Direction d) {
  switch (d) {
    case TrayEvent::Direction::Up:
      return "Up";
    case TrayEvent::Direction::Down:
      return "Down";
    case TrayEvent::Direction::Left:
      return "Left";
    case TrayEvent::Direction::Right:
      return "Right";
  }
  // Reached only for a value outside the four enumerators, which then falls back to Up.
  return "Up";
}

// Scroll events carry their delta and direction; every other kind is reported as
// SecondaryActivate.
Json event_json(const std::string& id, const TrayEvent& e) {
  if (e.kind == TrayEvent::Kind::Scroll)
    return {{"id", id}, {"type", "Scroll"}, {"delta", e.delta}, {"direction", direction_name(e.direction)}};
  return {{"id", id}, {"type", "SecondaryActivate"}};
}

// Icon files are written only below the application's own runtime and cache directories:
// a page does not choose where on the disk the program writes.
std::vector<fs::path> icon_roots(const InvokeCall& call) {
  // The runtime directory's identifier subfolder comes first when a runtime directory exists, and
  // the cache directory for the identifier follows. The front root is therefore the runtime one
  // whenever it is available.
  const std::string& identifier = call.app().config().identifier;
  std::vector<fs::path> roots;
  if (auto runtime = xdg::runtime_dir()) roots.push_back(*runtime / identifier);
  roots.push_back(xdg::app_dir(xdg::BaseDir::Cache, identifier));
  return roots;
}

Result<fs::path> icon_directory(const InvokeCall& call, const Json* path) {
  const auto roots = icon_roots(call);
  // When no path is given, the default is tray-icons under the first root, with no further checks.
  if (path == nullptr) return roots.front() / "tray-icons";
  if (!path->is_string() || !fs::path(path->get<std::string>()).is_absolute())
    return error("the icon directory must be an absolute path");
  // The path is normalised lexically before the root check, so ".." segments are folded in first:
  // /a/app/../../b becomes /b.
  const fs::path dir = fs::path(path->get<std::string>()).lexically_normal();
  for (const auto& root : roots) {
    const fs::path inside = dir.lexically_relative(root);
    // A path is accepted when its path relative to a root is non-empty and does not start with
    // "..". The root itself gives "." and passes; a sibling such as root/../other gives "../other"
    // and fails.
    if (!inside.empty() && *inside.begin() != "..") return dir;
  }
  // The message names both roots only when the runtime root exists.
  return error("the icon directory must lie inside {}",
               roots.size() > 1 ? roots[0].string() + " or " + roots[1].string() : roots[0].string());
}

// Template pictures and a click that does something else than open the menu do not exist
// for StatusNotifier items: the panel always opens the menu.
Status template_flag(const Json* v) {
  // An omitted or false flag is accepted; true asks for something StatusNotifier items lack, so it
  // yields NOT_AVAILABLE.
  if (v != nullptr && !v->is_boolean()) return error("argument \"asTemplate\" must be true or false");
  if (v != nullptr && v->get<bool>()) return error_message(std::string(NOT_AVAILABLE));
  return {};
}
Status left_click_flag(const Json* v) {
  if (v != nullptr && !v->is_boolean()) return error("argument \"onLeft\" must be true or false");
  // The reverse of template_flag: only true matches what the panel does, so false is refused.
  if (v != nullptr && !v->get<bool>()) return error_message(std::string(NOT_AVAILABLE));
  return {};
}

Result<std::string> text_or_empty(const Json* v, std::string_view name) {
  // An omitted text is empty. make skips an empty value, while set_title and set_tooltip pass it
  // on to the backend.
  if (v == nullptr) return std::string();
  if (!v->is_string()) return error("argument \"{}\" must be a text", name);
  return v->get<std::string>();
}

struct TrayCommands {
  std::shared_ptr<CoreCommandsShared> shared;
  // Counter for default ids: tray-1, tray-2 and so on. It is atomic, so fetch_add hands each tray
  // a distinct number.
  std::atomic<std::uint64_t> next_id{1};

  // Resolves "rid" only in the caller's own table; an id naming an object that is not a tray fails
  // like an unknown id.
  Result<std::shared_ptr<TrayResource>> tray_arg(const InvokeCall& call) {
    auto rid = id_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    return shared->resources.get_as<TrayResource>(caller_view(call), *rid, "tray");
  }

  // Linear search by text id in the caller's table. Trays of other web views are not seen, so two
  // web views may each use the same id.
  auto find(const InvokeCall& call, const std::string& id) {
    return shared->resources.find_as<TrayResource>(caller_view(call),
                                                   [&](const TrayResource& t) { return t.id == id; });
  }

  Status apply_icon(const InvokeCall& call, TrayResource& tray, const Json* icon) {
    // With no icon argument, the tray's icon is cleared.
    if (icon == nullptr) return tray.native->set_icon(std::nullopt);
    if (!icon->is_number_unsigned()) return error("argument \"icon\" must be an image id");
    // The icon must be an image resource of the same web view, and its RGBA pixels and dimensions
    // are handed to the backend.
    auto image = shared->resources.get_as<ImageResource>(caller_view(call), icon->get<ResourceId>(), "image");
    if (!image) return std::unexpected(image.error());
    return tray.native->set_icon(Image{(*image)->rgba, (*image)->width, (*image)->height});
  }

  Status apply_menu(const InvokeCall& call, TrayResource& tray, const Json* menu) {
    // With no menu argument, the tray's menu is removed.
    if (menu == nullptr) return tray.native->set_menu(nullptr, {}, {});
    if (!menu->is_number_unsigned()) return error("argument \"menu\" must be a menu id");
    auto node = shared->resources.get_as<MenuNode>(caller_view(call), menu->get<ResourceId>(), "menu");
    if (!node) return std::unexpected(node.error());
    // Only a container node can be shown as a menu, so the id of a plain item is refused.
    if (!(*node)->is_container()) return error("menu item {} holds no items", (*node)->id);
    Submenu shown{(*node)->text, menu_entries(**node)};
    std::map<std::string, bool> checks;
    // The check states of the whole tree are gathered into one map for the backend.
    collect_checks(**node, checks);
    return tray.native->set_menu(&shown, checks, menu_activation(call, shared, *node));
  }

  std::function<void(const TrayEvent&)> on_event(const InvokeCall& call, const std::string& id) {
    // Only weak references are captured, so a pending panel report keeps neither the core, the web
    // view nor the shared state alive. A report that arrives after any of them is gone, or after
    // the web view stops being alive, is dropped.
    return [weak_core = std::weak_ptr(core_of(call)), weak_view = std::weak_ptr(caller_view(call)),
            weak_shared = std::weak_ptr(shared), id](const TrayEvent& e) {
      auto core = weak_core.lock();
      auto view = weak_view.lock();
      auto s = weak_shared.lock();
      if (!core || !view || !s || !view->alive.load()) return;
      // Targeted at the web view by its label, so only that web view receives the event.
      s->events.deliver(core, TRAY_EVENT, EventTarget{EventTarget::Kind::Webview, view->label},
                        event_json(id, e));
    };
  }

  Result<Json> make(InvokeCall& call) {
    const Json* options = optional_arg(call, "options");
    if (options != nullptr && !options->is_object()) return error("argument \"options\" must be an object");
    auto option = [&](std::string_view key) { return option_in(options, key); };
    auto tray = std::make_shared<TrayResource>();
    // A default id is drawn before the options are read. A page-chosen id replaces it, but the
    // counter value is used up even then.
    tray->id = "tray-" + std::to_string(next_id.fetch_add(1));
    if (const Json* id = option("id")) {
      if (!id->is_string() || id->get_ref<const std::string&>().empty())
        return error("option \"id\" must be a text");
      tray->id = id->get<std::string>();
    }
    // Duplicate ids are refused within the calling web view. This includes a page-chosen id that
    // equals a later default such as tray-5.
    if (find(call, tray->id)) return error("a tray with id \"{}\" already exists", tray->id);
    // Every option is validated before the backend tray is created, so a bad argument creates
    // nothing native.
    if (auto ok = template_flag(option("iconAsTemplate")); !ok) return std::unexpected(ok.error());
    if (auto ok = left_click_flag(option("showMenuOnLeftClick")); !ok) return std::unexpected(ok.error());
    auto title = text_or_empty(option("title"), "title");
    if (!title) return std::unexpected(title.error());
    auto tooltip = text_or_empty(option("tooltip"), "tooltip");
    if (!tooltip) return std::unexpected(tooltip.error());
    auto dir = icon_directory(call, option("tempDirPath"));
    if (!dir) return std::unexpected(dir.error());

    // The event callback is bound to the final id, which is the id that tray:event reports.
    auto native = core_of(call)->backend->create_tray(NativeTraySpec{*dir, on_event(call, tray->id)});
    if (!native) return std::unexpected(native.error());
    tray->native = std::move(*native);
    Status applied = apply_icon(call, *tray, option("icon"));
    // Setup runs in a fixed order and stops at the first failure: icon, then menu, then title and
    // tooltip, each only when non-empty.
    if (applied) applied = apply_menu(call, *tray, option("menu"));
    if (applied && !title->empty()) applied = tray->native->set_title(*title);
    if (applied && !tooltip->empty()) applied = tray->native->set_tooltip(*tooltip);
    if (!applied) return std::unexpected(applied.error());  // the half-made tray goes here
    // The tray is added only once it is fully set up. If the table is already full, this add fails
    // and the tray is destroyed when this function returns.
    auto rid = shared->resources.add(caller_view(call), tray);
    if (!rid) return std::unexpected(rid.error());
    // The reply carries both the numeric table id, used by the other commands, and the text id.
    return Json{{"rid", *rid}, {"id", tray->id}};
  }
};

// A command on one tray: `body` gets the tray named by "rid".
template <class F>
GroupCommand on_tray(const std::shared_ptr<TrayCommands>& t, F&& body) {
  // The tray is resolved before body runs. A failure of body becomes the command's error, and
  // success answers null.
  return [t, body = std::forward<F>(body)](InvokeCall& call) -> Result<Json> {
    auto tray = t->tray_arg(call);
    if (!tray) return std::unexpected(tray.error());
    if (Status done = body(call, **tray); !done) return std::unexpected(done.error());
    return Json(nullptr);
  };
}

}  // namespace

std::unique_ptr<Component> make_tray_commands(std::shared_ptr<CoreCommandsShared> shared) {
  // One instance is shared by every command lambda, so next_id counts across the whole group.
  auto t = std::make_shared<TrayCommands>();
  t->shared = std::move(shared);
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["new"] = [t](InvokeCall& call) { return t->make(call); };
  commands["get_by_id"] = [t](InvokeCall& call) -> Result<Json> {
    auto id = string_arg(call, "id");
    if (!id) return std::unexpected(id.error());
    auto found = t->find(call, *id);
    // Answers the numeric table id, or null when the caller has no tray with that text id.
    return found ? Json(found->first) : Json(nullptr);
  };
  commands["remove_by_id"] = [t](InvokeCall& call) -> Result<Json> {
    auto id = string_arg(call, "id");
    if (!id) return std::unexpected(id.error());
    auto found = t->find(call, *id);
    if (!found) return error("no tray with id \"{}\"", *id);
    // Only the table's reference is dropped here; the tray itself goes once no other holder
    // remains.
    t->shared->resources.close(caller_view(call), found->first);
    return Json(nullptr);
  };
  commands["set_icon"] = on_tray(t, [t](InvokeCall& call, TrayResource& tray) {
    return t->apply_icon(call, tray, optional_arg(call, "icon"));
  });
  // The tray must exist, but nothing on it changes: an omitted or false flag succeeds and true
  // fails.
  commands["set_icon_as_template"] = on_tray(
      t, [](InvokeCall& call, TrayResource&) { return template_flag(optional_arg(call, "asTemplate")); });
  commands["set_icon_with_as_template"] = on_tray(t, [t](InvokeCall& call, TrayResource& tray) -> Status {
    // The flag is checked first, so a true flag leaves the icon as it was.
    if (auto ok = template_flag(optional_arg(call, "asTemplate")); !ok) return ok;
    return t->apply_icon(call, tray, optional_arg(call, "icon"));
  });
  commands["set_menu"] = on_tray(t, [t](InvokeCall& call, TrayResource& tray) {
    return t->apply_menu(call, tray, optional_arg(call, "menu"));
  });
  commands["set_show_menu_on_left_click"] = on_tray(
      t, [](InvokeCall& call, TrayResource&) { return left_click_flag(optional_arg(call, "onLeft")); });
  commands["set_temp_dir_path"] = on_tray(t, [](InvokeCall& call, TrayResource& tray) -> Status {
    // This is the same root check as at creation; an omitted path selects the default directory.
    auto dir = icon_directory(call, optional_arg(call, "path"));
    if (!dir) return std::unexpected(dir.error());
    return tray.native->set_icon_directory(*dir);
  });
  commands["set_title"] = on_tray(t, [](InvokeCall& call, TrayResource& tray) -> Status {
    auto title = text_or_empty(optional_arg(call, "title"), "title");
    if (!title) return std::unexpected(title.error());
    return tray.native->set_title(*title);
  });
  commands["set_tooltip"] = on_tray(t, [](InvokeCall& call, TrayResource& tray) -> Status {
    auto tooltip = text_or_empty(optional_arg(call, "tooltip"), "tooltip");
    if (!tooltip) return std::unexpected(tooltip.error());
    return tray.native->set_tooltip(*tooltip);
  });
  commands["set_visible"] = on_tray(t, [](InvokeCall& call, TrayResource& tray) -> Status {
    // Unlike title and tooltip, visible is required.
    auto visible = bool_arg(call, "visible");
    if (!visible) return std::unexpected(visible.error());
    return tray.native->set_visible(*visible);
  });
  // Without trays in the backend, every command answers that they are not available.
  for (auto& [name, command] : commands) {
    // Every command is wrapped after the map is filled, so the support check runs before any
    // argument is read. The wrapped command is moved into the new lambda.
    command = [command = std::move(command)](InvokeCall& call) -> Result<Json> {
      if (!core_of(call)->backend->supports_trays()) return error_message(std::string(NOT_AVAILABLE));
      return command(call);
    };
  }
  return std::make_unique<CommandGroup>("tray", std::move(commands));
}

}  // namespace fw::detail
