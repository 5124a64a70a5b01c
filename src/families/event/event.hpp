#pragma once
// The `event` family: pages subscribe to named events and emit them; the host emits
// its own window events through the same road. This file holds the deciding part:
// argument decoding, the event-name rule, the host's listener registry, which records
// an emission reaches, and the scripts that carry records and events into a page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/invoke.hpp"
#include "util/result.hpp"
#include "families/family.hpp"

namespace talvero::families {

inline constexpr std::string_view event_family_name = "event";


// The refusal reason for a name that breaks the rule.
inline constexpr std::string_view event_name_reason =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Every character (UTF-8) is alphanumeric in Unicode's sense (Alphabetic, or a number of
// any kind), or one of "-", "/", ":", "_".
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// Who a listener wants to hear from, or whom an `emit_to` addresses.
struct EventTarget {
  enum class Kind { any, app, any_label, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // for any_label, window, webview and webview_window

  bool operator==(const EventTarget&) const = default;
};

// {"kind": "Any"} ... {"kind": "WebviewWindow", "label": "main"}. The error is the reason
// of the argument error.
[[nodiscard]] util::Result<EventTarget> decode_event_target(const nlohmann::json& value);
[[nodiscard]] nlohmann::json event_target_json(const EventTarget& target);

// Whom an emission is for.
struct Addressee {
  enum class Kind { all, target, host_window };
  Kind kind = Kind::all;
  EventTarget target;        // Kind::target: the `emit_to` target
  std::string window_label;  // Kind::host_window: the window the host event is about

  static Addressee all() { return {}; }
  static Addressee to(EventTarget target) { return {Kind::target, std::move(target), {}}; }
  static Addressee host_window(std::string label) { return {Kind::host_window, {}, std::move(label)}; }
};

// Whether a listener record with `record` as its target receives an emission to `to`.
[[nodiscard]] bool emission_reaches(const Addressee& to, const EventTarget& record);

// The script that adds a listener record to the listener table of the page's bridge, in
// the document that drew `token` and no other.
[[nodiscard]] std::string listen_script(std::uint64_t token, std::string_view event, std::uint32_t event_id,
                                        const EventTarget& target, bridge::CallbackId handler);

// The script that hands one event to the listeners `ids` of the document that drew
// `token` (nothing happens in any other). Its value is a promise that settles once the
// listeners have run and the promises they returned have settled; null in another
// document.
[[nodiscard]] std::string emit_script(std::uint64_t token, std::string_view event, std::string_view payload_json,
                                      const std::vector<std::uint32_t>& ids);

// The host's listener records: for each web view label, for each event name, the
// (event id, target) pairs, each with the document that made it. One lock, held for
// one insertion, removal or scan; event ids come from an atomic counter. Emission
// scripts are built outside the lock and handed to the delivery, which takes them to
// the GUI thread and drops them when that document is no longer the web view's.
class EventHub {
 public:
  using Deliver = std::function<void(bridge::DocumentRef document, std::string script)>;
  using IsLive = std::function<bool(bridge::DocumentRef document)>;

  EventHub() = default;
  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Set once at start-up, before anything is emitted.
  void set_delivery(Deliver deliver) { deliver_ = std::move(deliver); }

  // Records a listener of the page `document` and answers its new event id.
  std::uint32_t add(const std::string& webview_label, bridge::DocumentRef document, const std::string& event,
                    EventTarget target);
  // Removes one record of a web view; false when there was none.
  bool remove(const std::string& webview_label, const std::string& event, std::uint32_t event_id);
  // Forgets every record of the web view whose document has gone (a new document, or
  // the view is gone).
  void document_gone(const bridge::GoneDocument& gone);

  // Whether a page listens to `event` with a target of kind Window or WebviewWindow
  // with this window's label: such a listener decides about closing the window.
  // Records of documents that `live` says are gone do not count.
  [[nodiscard]] bool window_listener_exists(std::string_view event, std::string_view window_label,
                                            const IsLive& live = {}) const;

  // One script per web view that has records for `event`, naming the ids of the
  // matching ones (possibly none), handed to `deliver` (default: the hub's delivery).
  // Safe from any thread.
  void emit(std::string_view event, const nlohmann::json& payload, const Addressee& to,
            const Deliver& deliver = {}) const;

  [[nodiscard]] std::size_t record_count() const;

 private:
  struct Record {
    std::uint32_t id;
    EventTarget target;
    bridge::DocumentRef document;
  };
  // By event name, then by event id: adding and removing a record costs O(log n).
  using Events = std::map<std::string, std::map<std::uint32_t, Record>, std::less<>>;

  Deliver deliver_;
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Events, std::less<>> views_;
};

// ---- commands --------------------------------------------------------------------

struct ListenArgs {
  std::string event;
  EventTarget target;
  bridge::CallbackId handler = 0;
};
struct UnlistenArgs {
  std::string event;
  std::uint32_t event_id = 0;
};
struct EmitArgs {
  std::string event;
  nlohmann::json payload;  // null when absent
};
struct EmitToArgs {
  EventTarget target;
  std::string event;
  nlohmann::json payload;
};

// Decoders of the command arguments.
ListenArgs decode_listen(ArgReader& reader);
UnlistenArgs decode_unlisten(ArgReader& reader);
EmitArgs decode_emit(ArgReader& reader);
EmitToArgs decode_emit_to(ArgReader& reader);

// What the family needs from the application layer.
struct EventFamilyGlue {
  // Evaluates a script in the document that made the call; false when it is gone.
  std::function<bool(const bridge::CallContext& caller, std::string script)> evaluate_in_caller;
  // Runs after `unlisten` removed a record of the caller's web view.
  std::function<void(const bridge::CallContext& caller, std::string_view event)> after_unlisten;
};

// The family "event" with `listen`, `unlisten`, `emit` and `emit_to`. The hub must
// outlive it.
[[nodiscard]] Family make_event_family(EventHub& hub, EventFamilyGlue glue);

}  // namespace talvero::families
