// plugin:menu|...: menus that pages build, shown as a popup at the pointer or in place of
// the application menu. A chosen item of the page's own raises "menu:activated" with its
// id in the web view that made the menu.
#include <atomic>

#include "command_group.h"
#include "core_commands.h"
#include "menu_node.h"
#include "shapes.h"

namespace fw::detail {
namespace {

// The event menu_activation raises in the web view that built the menu, with the chosen item's id
// as its only field, {"id": ...}.
constexpr std::string_view ACTIVATED_EVENT = "menu:activated";

using Node = std::shared_ptr<MenuNode>;

// State behind every menu command: make_menu_commands creates one instance and each registered
// lambda holds it, so the id counter and the shared resource and event state are common to all of
// them.
struct MenuCommands {
  std::shared_ptr<CoreCommandsShared> shared;
  // Source of generated ids such as "menu-1" and "menu-2"; fetch_add gives each caller its own
  // number. An explicit "id" option is not checked against these, so a page may pick a text equal
  // to a generated one.
  std::atomic<std::uint64_t> next_id{1};

  // Looks up the id argument (default "rid") only among the calling web view's resources and
  // expects a MenuNode, so one page cannot name another page's nodes.
  Result<Node> node_arg(const InvokeCall& call, std::string_view name = "rid") {
    auto rid = id_arg(call, name);
    if (!rid) return std::unexpected(rid.error());
    return shared->resources.get_as<MenuNode>(caller_view(call), *rid, "menu item");
  }

  // The reply for a node: its resource id in the caller's table, its page-visible id and its kind
  // name, e.g. {"rid": 7, "id": "menu-3", "kind": "Check"}; an id_of failure is passed back
  // unchanged.
  Result<Json> describe(const InvokeCall& call, const Node& node) {
    auto rid = shared->resources.id_of(caller_view(call), node);
    if (!rid) return std::unexpected(rid.error());
    return Json{{"rid", *rid}, {"id", node->id}, {"kind", menu_kind_name(node->kind)}};
  }

  // Turns a list of resource ids into nodes to place under `into`. The first bad entry refuses the
  // whole list, so callers never insert part of it. The same id given twice is not refused and
  // yields two entries.
  Result<std::vector<Node>> items_arg(const InvokeCall& call, const Json* v, const MenuNode& into) {
    if (v == nullptr || !v->is_array()) return error("argument \"items\" must be a list of ids");
    std::vector<Node> out;
    for (const auto& rid : *v) {
      if (!rid.is_number_unsigned()) return error("argument \"items\" must be a list of ids");
      auto node = shared->resources.get_as<MenuNode>(caller_view(call), rid.get<ResourceId>(), "menu item");
      if (!node) return std::unexpected(node.error());
      // menu_entries skips Menu nodes without a word, relying on this refusal.
      if ((*node)->kind == MenuKind::Menu) return error("a menu cannot be an item of another");
      // Keeps the tree acyclic: if submenu A holds B, adding A into B is refused because A's
      // subtree contains B. Adding a node into itself is refused too, since contains tests the
      // node first.
      if ((*node)->contains(&into)) return error("a submenu cannot hold itself");
      out.push_back(std::move(*node));
    }
    return out;
  }

  // node_arg narrowed to the two kinds that hold items, Menu and Submenu.
  Result<Node> container_arg(const InvokeCall& call) {
    auto node = node_arg(call);
    if (!node) return node;
    if (!(*node)->is_container()) return error("menu item {} holds no items", (*node)->id);
    return node;
  }

  // Builds one node from "kind" and "options", checking each option as it goes. Any failure
  // returns an error before describe is reached.
  Result<Json> make(InvokeCall& call) {
    auto kind_name = string_arg(call, "kind");
    if (!kind_name) return std::unexpected(kind_name.error());
    auto kind = menu_kind_named(*kind_name);
    if (!kind) return error("unknown menu kind \"{}\"", *kind_name);
    auto node = std::make_shared<MenuNode>();
    node->kind = *kind;
    const Json* options = optional_arg(call, "options");
    if (options != nullptr && !options->is_object()) return error("argument \"options\" must be an object");
    auto option = [&](std::string_view key) { return option_in(options, key); };
    // The generated id is set before the "id" option is read so the option overrides it. The
    // counter advances even when the option is given or a later check fails.
    node->id = "menu-" + std::to_string(next_id.fetch_add(1));
    if (const Json* id = option("id")) {
      // An empty id is refused, so every node's id is a non-empty text.
      if (!id->is_string() || id->get_ref<const std::string&>().empty())
        return error("option \"id\" must be a text");
      node->id = id->get<std::string>();
    }
    if (const Json* text = option("text")) {
      if (!text->is_string()) return error("option \"text\" must be a text");
      node->text = text->get<std::string>();
    }
    if (const Json* enabled = option("enabled")) {
      if (!enabled->is_boolean()) return error("option \"enabled\" must be true or false");
      node->enabled = enabled->get<bool>();
    }
    if (const Json* checked = option("checked")) {
      if (!checked->is_boolean()) return error("option \"checked\" must be true or false");
      node->checked = checked->get<bool>();
    }
    if (const Json* accelerator = option("accelerator")) {
      Accelerator parsed;
      // parse_accelerator only validates here: the parsed value is dropped and the original text
      // is stored.
      if (!accelerator->is_string() || !parse_accelerator(accelerator->get<std::string>(), parsed))
        return error("option \"accelerator\" is not an accelerator");
      node->accelerator = accelerator->get<std::string>();
    }
    // A Predefined node must name its standard item. A missing option, a non-text value or an
    // unknown name all give the same error.
    if (*kind == MenuKind::Predefined) {
      const Json* item = option("item");
      auto predefined =
          item != nullptr && item->is_string() ? predefined_named(item->get<std::string>()) : std::nullopt;
      if (!predefined) return error("option \"item\" must name a standard item");
      node->predefined = *predefined;
    }
    // The "icon" option is read only for the Icon kind; other kinds ignore it. The node holds the
    // image through a shared_ptr, which keeps that image object alive.
    if (*kind == MenuKind::Icon) {
      if (const Json* icon = option("icon")) {
        if (!icon->is_number_unsigned()) return error("option \"icon\" must be an image id");
        auto image =
            shared->resources.get_as<ImageResource>(caller_view(call), icon->get<ResourceId>(), "image");
        if (!image) return std::unexpected(image.error());
        node->icon = std::move(*image);
      }
    }
    // Children are checked against the new node itself. The node is fresh and in no tree yet, so
    // only the cycle check on the node itself can apply.
    if (const Json* items = option("items")) {
      if (!node->is_container()) return error("a {} holds no items", *kind_name);
      auto children = items_arg(call, items, *node);
      if (!children) return std::unexpected(children.error());
      node->items = std::move(*children);
    }
    return describe(call, node);
  }

  // Inserts the checked items as one block at `where`, in the order given. A negative or too large
  // position appends: with 3 items, where = 7 becomes 3. The items are checked before the list is
  // touched, so a bad id changes nothing.
  Result<Json> add_items(InvokeCall& call, std::ptrdiff_t where) {
    auto menu = container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    auto items = items_arg(call, optional_arg(call, "items"), **menu);
    if (!items) return std::unexpected(items.error());
    auto& list = (*menu)->items;
    if (where < 0 || static_cast<std::size_t>(where) > list.size())
      where = static_cast<std::ptrdiff_t>(list.size());
    list.insert(list.begin() + where, items->begin(), items->end());
    return Json(nullptr);
  }

  // The activation callback for a menu rooted at `root`. The backend calls it with a chosen item's
  // id.
  std::function<void(const std::string&)> on_activated(const InvokeCall& call, Node root) {
    return menu_activation(call, shared, std::move(root));
  }

  // Serves both set_as_app_menu and set_as_window_menu. Only a Menu is accepted, and
  // application_menu refuses it unless every top-level item is a submenu. The backend gets the
  // flattened menu together with the callback.
  Result<Json> install(InvokeCall& call) {
    auto menu = node_arg(call);
    if (!menu) return std::unexpected(menu.error());
    if ((*menu)->kind != MenuKind::Menu) return error("only a menu can be the application menu");
    auto app_menu = application_menu(**menu);
    if (!app_menu) return std::unexpected(app_menu.error());
    if (auto done = core_of(call)->backend->set_menu(*app_menu, on_activated(call, *menu)); !done)
      return std::unexpected(done.error());
    return Json(nullptr);
  }

  // The popup goes to the caller's own window unless "window" names another live one. Without
  // "at", the backend receives no position.
  Result<Json> popup(InvokeCall& call) {
    auto menu = container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    std::string label = caller_view(call)->window_label;
    if (const Json* window = optional_arg(call, "window")) {
      if (!window->is_string()) return error("argument \"window\" must be a window label");
      label = window->get<std::string>();
    }
    std::optional<PhysicalPosition> at;
    if (const Json* position = optional_arg(call, "at")) {
      auto parsed = position_of(*position);
      if (!parsed) return error("argument \"at\" must be a position {{x, y}}");
      at = *parsed;
    }
    auto found = live_window(call, label);
    if (!found) return std::unexpected(found.error());
    const std::shared_ptr<WindowRecord>& record = *found;
    // The entries carry no checked flag, so the checks map built below is passed alongside them.
    // Both are values built from the nodes as they are at this call.
    Submenu shown{(*menu)->text, menu_entries(**menu)};
    std::map<std::string, bool> checks;
    collect_checks(**menu, checks);
    if (auto done = record->native->popup_menu(shown, checks, on_activated(call, *menu), at); !done)
      return std::unexpected(done.error());
    return Json(nullptr);
  }

  // Builds a new standard menu: four submenus of predefined items, the first titled with the
  // package name. Every node gets a generated id from the shared counter, and only the top menu is
  // described in the reply.
  Result<Json> create_default(InvokeCall& call) {
    using P = PredefinedItem;
    auto submenu = [&](std::string text, std::initializer_list<P> items) {
      auto node = std::make_shared<MenuNode>();
      node->kind = MenuKind::Submenu;
      node->id = "menu-" + std::to_string(next_id.fetch_add(1));
      node->text = std::move(text);
      for (P p : items) {
        auto item = std::make_shared<MenuNode>();
        item->kind = MenuKind::Predefined;
        item->id = "menu-" + std::to_string(next_id.fetch_add(1));
        item->predefined = p;
        node->items.push_back(std::move(item));
      }
      return node;
    };
    auto menu = std::make_shared<MenuNode>();
    menu->kind = MenuKind::Menu;
    menu->id = "menu-" + std::to_string(next_id.fetch_add(1));
    menu->items = {
        submenu(call.app().package_info().name, {P::About, P::Separator, P::Hide, P::Separator, P::Quit}),
        submenu("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}),
        submenu("View", {P::Fullscreen}),
        submenu("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow})};
    return describe(call, menu);
  }
};

// The node with `id` among the items of `container`, at any depth.
Node find_below(const Node& container, std::string_view id) {
  for (const auto& item : container->items) {
    if (item->id == id) return item;
    if (Node found = find_below(item, id)) return found;
  }
  return nullptr;
}

// A property of one node: `allowed` says which kinds have it.
template <class F>
GroupCommand on_node(const std::shared_ptr<MenuCommands>& m, std::initializer_list<MenuKind> allowed,
                     F&& body) {
  // Copied into a vector because the array behind an initializer_list lives only until this call
  // returns. Capturing `allowed` itself would leave the lambda pointing at that array after it
  // ends.
  std::vector<MenuKind> kinds(allowed);
  return [m, kinds, body = std::forward<F>(body)](InvokeCall& call) -> Result<Json> {
    auto node = m->node_arg(call);
    if (!node) return std::unexpected(node.error());
    // The kind is checked before the body runs, so each body may assume the field it reads or
    // writes means something for that node.
    if (std::ranges::find(kinds, (*node)->kind) == kinds.end())
      return error("a {} has no such property", menu_kind_name((*node)->kind));
    return body(call, **node);
  };
}

}  // namespace

// Builds the callback a backend runs when an item is chosen. It holds strong ownership of `root`
// only, so the tree outlives every change the page makes for as long as the callback is kept.
std::function<void(const std::string&)> menu_activation(const InvokeCall& call,
                                                        std::shared_ptr<CoreCommandsShared> shared,
                                                        std::shared_ptr<MenuNode> root) {
  // The groups' shared state is held weakly: a tray that keeps this keeps no cycle.
  // The menu belongs to the document that made it: once the view shows another, its own
  // items raise nothing (a menu installed as the application menu stays until replaced).
  return [weak_core = std::weak_ptr(core_of(call)), weak_view = std::weak_ptr(caller_view(call)),
          generation = caller_view(call)->document_generation, weak_shared = std::weak_ptr(shared),
          root = std::move(root)](const std::string& id) {
    auto core = weak_core.lock();
    auto view = weak_view.lock();
    auto shared = weak_shared.lock();
    // Drops the activation silently once the app core, the view or the shared state is gone, or
    // the view has since loaded another document (its generation differs).
    if (!core || !view || !shared || !view->alive.load() || view->document_generation != generation) return;
    // Only the first node with that id is toggled, and only when it is a Check. The toggle is made
    // before the event is delivered.
    if (MenuNode* node = root->find(id); node != nullptr && node->kind == MenuKind::Check)
      node->checked = !node->checked;
    shared->events.deliver(core, ACTIVATED_EVENT, EventTarget{EventTarget::Kind::Webview, view->label},
                           Json{{"id", id}});
  };
}

// Registers every menu command over one MenuCommands. `labelled` and `switchable` are the kinds
// that each property command accepts; Predefined has text but cannot be switched on or off.
std::unique_ptr<Component> make_menu_commands(std::shared_ptr<CoreCommandsShared> shared) {
  auto m = std::make_shared<MenuCommands>();
  m->shared = std::move(shared);
  using K = MenuKind;
  const auto labelled = {K::Submenu, K::MenuItem, K::Check, K::Icon, K::Predefined};
  const auto switchable = {K::Submenu, K::MenuItem, K::Check, K::Icon};
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["new"] = [m](InvokeCall& call) { return m->make(call); };
  commands["create_default"] = [m](InvokeCall& call) { return m->create_default(call); };
  // Append passes -1 and prepend passes 0; add_items turns the negative position into the end of
  // the list.
  commands["append"] = [m](InvokeCall& call) { return m->add_items(call, -1); };
  commands["prepend"] = [m](InvokeCall& call) { return m->add_items(call, 0); };
  commands["insert"] = [m](InvokeCall& call) -> Result<Json> {
    auto position = id_arg(call, "position");
    if (!position) return std::unexpected(position.error());
    // Any position past the end, however large, appends. A value that turns negative in the cast
    // is also moved to the end.
    return m->add_items(call, static_cast<std::ptrdiff_t>(*position));
  };
  commands["remove"] = [m](InvokeCall& call) -> Result<Json> {
    auto menu = m->container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    auto item = m->node_arg(call, "item");
    if (!item) return std::unexpected(item.error());
    // Removes every occurrence of the node among this menu's direct items only. A node that sits
    // only deeper in the tree counts as absent and gives the error.
    if (std::erase((*menu)->items, *item) == 0)
      return error("menu item {} is not in menu {}", (*item)->id, (*menu)->id);
    return Json(nullptr);
  };
  commands["remove_at"] = [m](InvokeCall& call) -> Result<Json> {
    auto menu = m->container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    auto position = id_arg(call, "position");
    if (!position) return std::unexpected(position.error());
    auto& items = (*menu)->items;
    // A position past the end is not an error: the answer is null and nothing changes.
    if (*position >= items.size()) return Json(nullptr);
    Node removed = items[*position];
    items.erase(items.begin() + *position);
    // The removed node is described after leaving the list. Its resource id comes from the
    // caller's table, not from the menu.
    return m->describe(call, removed);
  };
  commands["items"] = [m](InvokeCall& call) -> Result<Json> {
    auto menu = m->container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    Json out = Json::array();
    for (const auto& item : (*menu)->items) {
      auto described = m->describe(call, item);
      if (!described) return described;
      out.push_back(std::move(*described));
    }
    return out;
  };
  commands["get"] = [m](InvokeCall& call) -> Result<Json> {
    auto menu = m->container_arg(call);
    if (!menu) return std::unexpected(menu.error());
    auto id = string_arg(call, "id");
    if (!id) return std::unexpected(id.error());
    // Searches the items at any depth by page-visible id and answers null when none matches.
    if (Node found = find_below(*menu, *id)) return m->describe(call, found);
    return Json(nullptr);
  };
  commands["text"] =
      on_node(m, labelled, [](InvokeCall&, MenuNode& n) -> Result<Json> { return Json(n.text); });
  commands["set_text"] = on_node(m, labelled, [](InvokeCall& call, MenuNode& n) -> Result<Json> {
    auto text = string_arg(call, "text");
    if (!text) return std::unexpected(text.error());
    n.text = std::move(*text);
    return Json(nullptr);
  });
  commands["is_enabled"] =
      on_node(m, switchable, [](InvokeCall&, MenuNode& n) -> Result<Json> { return Json(n.enabled); });
  commands["set_enabled"] = on_node(m, switchable, [](InvokeCall& call, MenuNode& n) -> Result<Json> {
    auto enabled = bool_arg(call, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    n.enabled = *enabled;
    return Json(nullptr);
  });
  commands["set_accelerator"] =
      on_node(m, {K::MenuItem, K::Check, K::Icon}, [](InvokeCall& call, MenuNode& n) -> Result<Json> {
        const Json* text = optional_arg(call, "accelerator");
        // With no "accelerator" argument the shortcut is cleared; a present but invalid one is
        // refused.
        if (text == nullptr) {
          n.accelerator.clear();
          return Json(nullptr);
        }
        Accelerator parsed;
        if (!text->is_string() || !parse_accelerator(text->get<std::string>(), parsed))
          return error("argument \"accelerator\" is not an accelerator");
        n.accelerator = text->get<std::string>();
        return Json(nullptr);
      });
  commands["is_checked"] =
      on_node(m, {K::Check}, [](InvokeCall&, MenuNode& n) -> Result<Json> { return Json(n.checked); });
  commands["set_checked"] = on_node(m, {K::Check}, [](InvokeCall& call, MenuNode& n) -> Result<Json> {
    auto checked = bool_arg(call, "checked");
    if (!checked) return std::unexpected(checked.error());
    n.checked = *checked;
    return Json(nullptr);
  });
  commands["set_icon"] = on_node(m, {K::Icon}, [m](InvokeCall& call, MenuNode& n) -> Result<Json> {
    const Json* icon = optional_arg(call, "icon");
    // With no "icon" argument the icon is removed; otherwise it must name an image of the calling
    // web view.
    if (icon == nullptr) {
      n.icon = nullptr;
      return Json(nullptr);
    }
    auto image = m->shared->resources.get_as<ImageResource>(
        caller_view(call), icon->is_number_unsigned() ? icon->get<ResourceId>() : 0, "image");
    if (!image) return std::unexpected(image.error());
    n.icon = std::move(*image);
    return Json(nullptr);
  });
  commands["popup"] = [m](InvokeCall& call) { return m->popup(call); };
  commands["set_as_app_menu"] = [m](InvokeCall& call) { return m->install(call); };
  // Both names install the menu as the application menu through the same path.
  commands["set_as_window_menu"] = [m](InvokeCall& call) { return m->install(call); };
  // These names stay registered, and each call answers with the NOT_AVAILABLE message.
  auto not_available = [](InvokeCall&) -> Result<Json> { return error_message(std::string(NOT_AVAILABLE)); };
  commands["set_as_help_menu_for_nsapp"] = not_available;
  commands["set_as_windows_menu_for_nsapp"] = not_available;
  return std::make_unique<CommandGroup>("menu", std::move(commands));
}

}  // namespace fw::detail
