// Shared state that a GObject keeps alive for its signal handlers, released with the object
// (or when the key is set again), whoever lets go first.
#pragma once

#include <glib-object.h>

#include <memory>

namespace fw::gtk {

template <class T>
void keep_with(gpointer object, const char* key, std::shared_ptr<T> value) {
  g_object_set_data_full(G_OBJECT(object), key, new std::shared_ptr<T>(std::move(value)),
                         [](gpointer p) { delete static_cast<std::shared_ptr<T>*>(p); });
}

// What keep_with stored under `key`, or nullptr.
template <class T>
T* kept_with(gpointer object, const char* key) {
  auto* holder = static_cast<std::shared_ptr<T>*>(g_object_get_data(G_OBJECT(object), key));
  return holder != nullptr ? holder->get() : nullptr;
}

}  // namespace fw::gtk
