/*
 * Keeps one table per web view, keyed by the address of its record, and holds a weak reference, an
 * id counter and a map from id to object in each. Every call that takes a shared web view pointer
 * goes through table_of. table_of purges first, so a table whose web view has expired or stopped
 * being alive is gone before any lookup. Because of that, a new record at a reused address never
 * inherits old entries. take_all and size take a plain reference and do not purge.
 */
#include "resource_table.h"

namespace fw::detail {

void ResourceTable::purge() {
  std::erase_if(tables_, [](const auto& entry) {
    auto view = entry.second.view.lock();
    // A table is kept only while its web view still exists and still reports alive.
    return !view || !view->alive.load();
  });
}

std::vector<std::shared_ptr<Resource>> ResourceTable::take_all(const WebViewRecord& view) {
  std::vector<std::shared_ptr<Resource>> out;
  auto it = tables_.find(&view);
  if (it == tables_.end()) return out;
  for (auto& [id, held] : it->second.items) out.push_back(std::move(held));
  tables_.erase(it);  // ids start at 1 again: a new document cannot name the old objects
  return out;
}

ResourceTable::Table& ResourceTable::table_of(const std::shared_ptr<WebViewRecord>& view) {
  purge();
  auto [it, inserted] = tables_.try_emplace(view.get());
  // Only a newly made table needs the weak reference; an existing one already refers to this
  // record.
  if (inserted) it->second.view = view;
  return it->second;
}

Result<ResourceId> ResourceTable::add(const std::shared_ptr<WebViewRecord>& view,
                                      std::shared_ptr<Resource> resource) {
  // The check comes before table_of, so a web view that is gone never gets a new table.
  if (!view->alive.load()) return error("the web view is gone");
  Table& table = table_of(view);
  if (table.items.size() >= MAX_PER_WEBVIEW)
    return error("too many open resources (at most {})", MAX_PER_WEBVIEW);
  // Ids only grow within a table: after id 3 is closed, the next add still takes the counter's
  // next value, not 3.
  const ResourceId id = table.next++;
  table.items.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(const std::shared_ptr<WebViewRecord>& view, ResourceId id) {
  Table& table = table_of(view);
  auto it = table.items.find(id);
  return it == table.items.end() ? nullptr : it->second;
}

Result<ResourceId> ResourceTable::id_of(const std::shared_ptr<WebViewRecord>& view,
                                        const std::shared_ptr<Resource>& resource) {
  Table& table = table_of(view);
  for (const auto& [id, held] : table.items) {
    // Matched by pointer identity, in a linear scan over the caller's objects.
    if (held == resource) return id;
  }
  // An object that is not held is added under a new id, and that add fails once the table is full.
  return add(view, resource);
}

bool ResourceTable::close(const std::shared_ptr<WebViewRecord>& view, ResourceId id) {
  return table_of(view).items.erase(id) > 0;
}

std::size_t ResourceTable::size(const WebViewRecord& view) const {
  auto it = tables_.find(&view);
  return it == tables_.end() ? 0 : it->second.items.size();
}

}  // namespace fw::detail
