#pragma once
// Ownership helpers for GLib and GObject values: nothing is unreffed or freed by hand.
#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace talvero::util {

// Owns one reference to a GObject. `adopt` takes over a full reference (as returned
// by *_new functions); `sink` takes over a floating one; `ref` adds a reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr sink(T* object) {
    return GObjectPtr(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
  }
  static GObjectPtr ref(T* object) {
    return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A string allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Out-parameter adapter: `call(..., GErrorOut(error))`.
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& target) : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

namespace detail {
template <class Signature, class F>
struct TrampolineFor;
template <class F, class R, class Instance, class... Args>
struct TrampolineFor<R(Instance*, Args...), F> {
  static R call(Instance* /*instance*/, Args... args, gpointer data) {
    return (*static_cast<F*>(data))(args...);
  }
};
}  // namespace detail

// Connects a signal to a callable, which lives as long as the connection: it is
// deleted when the handler is disconnected or the object finalized.
// `Signature` is the C signal signature without the trailing user-data pointer,
// for example `void(WebKitWebView*, WebKitLoadEvent)`. The callable receives the
// arguments after the instance.
template <class Signature, class F>
gulong connect(gpointer instance, const char* signal, F&& callable) {
  using Fn = std::decay_t<F>;
  auto* heap = new Fn(std::forward<F>(callable));
  return g_signal_connect_data(
      instance, signal, G_CALLBACK((detail::TrampolineFor<Signature, Fn>::call)), heap,
      [](gpointer data, GClosure*) { delete static_cast<Fn*>(data); }, GConnectFlags{});
}

}  // namespace talvero::util
