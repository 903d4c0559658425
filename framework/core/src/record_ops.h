// Requests and queries on a window's or a web view's native object, from any thread: the
// record must still be alive when the call is made and when the UI thread runs it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app_core.h"

namespace fw::detail {

template <class Record>
Status record_gone(const Record& r, std::string_view noun) {
  return error("{} {} is gone", noun, r.label);
}

template <class Record, class Native>
Status request_on(const std::shared_ptr<AppCore>& core, const std::shared_ptr<Record>& rec,
                  std::string_view noun, std::string_view what, std::function<Status(Native&)> op) {
  if (!rec->alive.load()) return record_gone(*rec, noun);
  return core->request(
      [rec, noun, op = std::move(op)]() -> Status {
        if (!rec->alive.load() || !rec->native) return record_gone(*rec, noun);
        return op(*rec->native);
      },
      what);
}

template <class T, class Record, class Native>
Result<T> query_on(const std::shared_ptr<AppCore>& core, const std::shared_ptr<Record>& rec,
                   std::string_view noun, std::string_view what, std::function<Result<T>(Native&)> op) {
  if (!rec->alive.load()) return std::unexpected(record_gone(*rec, noun).error());
  return core->query<T>(
      [rec, noun, op = std::move(op)]() -> Result<T> {
        if (!rec->alive.load() || !rec->native) return std::unexpected(record_gone(*rec, noun).error());
        return op(*rec->native);
      },
      what);
}

}  // namespace fw::detail
