#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace shell::gtk {

// Owning references to GLib objects and strings, released with the matching GLib call.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) {
      g_object_unref(object);
    }
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error != nullptr) {
      g_error_free(error);
    }
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Takes a new reference to `object` and owns it.
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object != nullptr) {
    g_object_ref(object);
  }
  return GObjectPtr<T>(object);
}

// Connects a handler of the signal's exact C signature. The one cast lives here, so callers
// never write one: GCallback is the generic function pointer that GObject stores.
template <class Function>
gulong connect_signal(gpointer instance, const char* signal, Function* handler, gpointer data,
                      GConnectFlags flags = static_cast<GConnectFlags>(0)) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                               nullptr, flags);
}

// Same, with a destroy notification that releases `data` when the handler goes.
template <class Function>
gulong connect_signal_owned(gpointer instance, const char* signal, Function* handler, gpointer data,
                            GClosureNotify release) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                               release, static_cast<GConnectFlags>(0));
}

// The text of a GError (or a fallback), for error values.
inline std::string error_text(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                       : std::string(fallback);
}

// A NUL-safe copy of a possibly null C string.
inline std::string text_or_empty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace shell::gtk
