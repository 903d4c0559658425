// Objects that pages make through the framework's commands (images, menus, menu items, trays),
// kept per web view under small integer ids. They belong to the document that made them: the
// table is emptied when the web view commits another document, dropped at the first use after
// the web view is gone, and when its window is destroyed. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_core.h"

namespace fw::detail {

struct Resource {
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  // A bound that a page cannot get round by never closing what it made.
  static constexpr std::size_t MAX_PER_WEBVIEW = 10000;

  Result<ResourceId> add(const std::shared_ptr<WebViewRecord>& view, std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(const std::shared_ptr<WebViewRecord>& view, ResourceId id);
  template <class T>
  Result<std::shared_ptr<T>> get_as(const std::shared_ptr<WebViewRecord>& view, ResourceId id,
                                    std::string_view what) {
    auto typed = std::dynamic_pointer_cast<T>(get(view, id));
    if (!typed) return error("no {} with id {}", what, id);
    return typed;
  }
  // The first object of type T that `matches`, with its id; nullopt when none.
  template <class T, class Pred>
  std::optional<std::pair<ResourceId, std::shared_ptr<T>>> find_as(const std::shared_ptr<WebViewRecord>& view,
                                                                   Pred matches) {
    for (const auto& [id, held] : table_of(view).items) {
      auto typed = std::dynamic_pointer_cast<T>(held);
      if (typed && matches(*typed)) return std::pair{id, std::move(typed)};
    }
    return std::nullopt;
  }
  // The id under which `resource` is held, adding it when it has none (an object that was
  // closed but is still part of another one, such as an item of a menu).
  Result<ResourceId> id_of(const std::shared_ptr<WebViewRecord>& view,
                           const std::shared_ptr<Resource>& resource);
  bool close(const std::shared_ptr<WebViewRecord>& view, ResourceId id);
  std::size_t size(const WebViewRecord& view) const;
  // Drops the tables of web views that are gone.
  void purge();
  // Empties the table of `view` and hands its objects over, for release later.
  std::vector<std::shared_ptr<Resource>> take_all(const WebViewRecord& view);

 private:
  struct Table {
    std::weak_ptr<WebViewRecord> view;
    ResourceId next = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> items;
  };
  Table& table_of(const std::shared_ptr<WebViewRecord>& view);
  std::map<const WebViewRecord*, Table> tables_;
};

}  // namespace fw::detail
