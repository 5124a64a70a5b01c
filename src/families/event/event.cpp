/*
 * Keeps the register of page listeners and turns events into scripts for the pages that hold them.
 * A `listen` call is decoded, recorded in the hub under a new id, and then mirrored into the page
 * by a script carrying that id. An emission, from a page or the host, scans the register under the
 * hub's lock, groups the matching ids by document, and hands one script per document to the
 * delivery after the lock is released. The decoders report bad arguments through the reader and
 * return placeholder values, which mean nothing once the reader has failed.
 */
#include "families/event/event.hpp"

#include <glib.h>

#include <algorithm>

#include <utility>

#include "bridge/channel.hpp"
#include "bridge/reply_script.hpp"

namespace talvero::families {
namespace {

using util::Error;
using util::Result;
using Kind = EventTarget::Kind;

struct KindName {
  Kind kind;
  std::string_view name;
  bool labelled;
};
// One table serves both directions, decoding a page's `kind` and writing it back, so the two
// cannot drift apart. The `Any` entry has to stay first, because kind_name falls back to it.
constexpr KindName kind_names[] = {
    {Kind::any, "Any", false},          {Kind::app, "App", false},
    {Kind::any_label, "AnyLabel", true}, {Kind::window, "Window", true},
    {Kind::webview, "Webview", true},    {Kind::webview_window, "WebviewWindow", true},
};

const KindName& kind_name(Kind kind) {
  for (const KindName& k : kind_names)
    if (k.kind == kind) return k;
  return kind_names[0];
}

// The event name of `key`, checked against the name rule.
std::string read_event_name(ArgReader& r, std::string_view key = "event") {
  std::string name = r.required<std::string>(key);
  // The rule is checked only when the argument could be read, so a missing name is not judged as a
  // badly formed one as well.
  if (!r.failed() && !is_valid_event_name(name)) r.invalid(key, event_name_reason);
  return name;
}

EventTarget read_target(ArgReader& r) {
  const json value = r.required<json>("target");
  // The default target has kind `any`, which would hear everything, so a caller must not use it
  // without looking at the reader's state.
  if (r.failed()) return {};
  auto target = decode_event_target(value);
  if (!target) {
    r.invalid("target", target.error());
    return {};
  }
  return std::move(target).value();
}

// A page callback: its id as a number, or a channel reference.
bridge::CallbackId read_callback(ArgReader& r, std::string_view key) {
  const json value = r.required<json>(key);
  if (r.failed()) return 0;
  if (value.is_number()) {
    // Negative and fractional numbers are not unsigned in the JSON library and are refused. The
    // range test comes before the cast, so 4294967296 is refused instead of wrapping to 0.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
      return static_cast<bridge::CallbackId>(value.get<std::uint64_t>());
    r.invalid(key, "invalid channel ID");
    return 0;
  }
  auto id = bridge::parse_channel_reference(value);
  if (!id) {
    r.invalid(key, id.error());
    return 0;
  }
  return id.value();
}

json read_payload(ArgReader& r) { return r.optional<json>("payload").value_or(json(nullptr)); }

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // Alphanumeric as Unicode has it: the Alphabetic property (letters, letter-like numbers
  // such as "Ⅻ", and the marks that are parts of letters, such as the vowel signs of
  // Indic scripts) and every number (decimal digits, "Ⅻ", "²", "½"). GLib's own test
  // knows letters and numbers only, not those marks. Compiled once, for the process, and
  // not to machine code, which would stay in memory for short names.
  static GRegex* const rule = g_regex_new(R"(\A[\p{Alphabetic}\p{N}\-/:_]*\z)", static_cast<GRegexCompileFlags>(0),
                                          static_cast<GRegexMatchFlags>(0), nullptr);
  // The pattern would admit an empty name too, but an empty view may hold a null pointer, which
  // GLib does not accept as text.
  if (name.empty()) return true;
  // A NUL among the bytes fails here too: UTF-8 validation stops at it.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return false;
  // If the pattern failed to compile, `rule` is null and every name but the empty one is refused.
  return rule && g_regex_match_full(rule, name.data(), static_cast<gssize>(name.size()), 0,
                                    static_cast<GRegexMatchFlags>(0), nullptr, nullptr);
}

// Reads the kind first and asks for a label only where the kind carries one. A label given with
// `Any` or `App` is ignored: {"kind": "App", "label": "x"} decodes to `app` with an empty label.
// Kind names match by exact spelling, so "window" is an unknown variant.
Result<EventTarget> decode_event_target(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"expected an object with `kind`"};
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return Error{"missing field `kind`"};
  for (const KindName& k : kind_names) {
    if (*kind != k.name) continue;
    if (!k.labelled) return EventTarget{k.kind, {}};
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return Error{"missing field `label`"};
    return EventTarget{k.kind, label->get<std::string>()};
  }
  return Error{"unknown variant `" + kind->get<std::string>() +
               "`, expected one of `Any`, `App`, `AnyLabel`, `Window`, `Webview`, `WebviewWindow`"};
}

nlohmann::json event_target_json(const EventTarget& target) {
  const KindName& k = kind_name(target.kind);
  nlohmann::json json{{"kind", k.name}};
  if (k.labelled) json["label"] = target.label;
  return json;
}

// The record's own kind is looked at first: an `any` listener hears every emission. After that the
// addressee decides, and for labelled kinds both the label and the kind have to match. The
// relation is not plain equality, because `any_label` stands for several kinds on either side.
bool emission_reaches(const Addressee& to, const EventTarget& record) {
  const auto labelled = [&record](std::string_view label, std::initializer_list<Kind> kinds) {
    if (record.label != label) return false;
    for (Kind k : kinds)
      if (record.kind == k) return true;
    return false;
  };
  if (record.kind == Kind::any) return true;
  switch (to.kind) {
    case Addressee::Kind::all:
      return true;
    case Addressee::Kind::host_window:
      // A host event about window "main" reaches `Window` and `WebviewWindow` listeners labelled
      // "main", but not `AnyLabel`, `Webview` or `App` ones.
      return labelled(to.window_label, {Kind::window, Kind::webview_window});
    case Addressee::Kind::target:
      break;
  }
  const std::string& label = to.target.label;
  switch (to.target.kind) {
    case Kind::any:
      return true;
    case Kind::app:
      return record.kind == Kind::app;
    // An emission to `AnyLabel` "main" reaches each labelled kind with that label.
    case Kind::any_label:
      return labelled(label, {Kind::any_label, Kind::window, Kind::webview, Kind::webview_window});
    // The narrower kinds do not reach one another: an emission to `Window` "main" reaches `Window`
    // and `AnyLabel` listeners of "main", but not a `WebviewWindow` one.
    case Kind::window:
      return labelled(label, {Kind::window, Kind::any_label});
    case Kind::webview:
      return labelled(label, {Kind::webview, Kind::any_label});
    case Kind::webview_window:
      return labelled(label, {Kind::webview_window, Kind::any_label});
  }
  return false;
}

std::string listen_script(std::uint64_t token, std::string_view event, std::uint32_t event_id,
                          const EventTarget& target, bridge::CallbackId handler) {
  std::string script = "window.__BRIDGE_INTERNALS__.listen(";
  script += bridge::document_token_literal(token);
  // Between quotes: the name rule admits no quote or backslash, and the escaping leaves
  // no line terminator or '<'.
  script += ", '";
  script += bridge::script_safe_json(event);
  script += "', ";
  script += std::to_string(event_id);
  script += ", ";
  // The target goes in without quotes, as an object literal. Its label is not bound by the
  // event-name rule, so the JSON text itself has to quote it, and the second step makes that text
  // fit for a script.
  script += bridge::script_safe_json(bridge::to_json_text(event_target_json(target)));
  script += ", ";
  script += std::to_string(handler);
  script += ')';
  return script;
}

std::string emit_script(std::uint64_t token, std::string_view event, std::string_view payload_json,
                        const std::vector<std::uint32_t>& ids) {
  std::string script = "window.__BRIDGE_INTERNALS__.emit(";
  script += bridge::document_token_literal(token);
  script += ", '";
  script += bridge::script_safe_json(event);  // between quotes, as in listen_script
  script += "', ";
  script += bridge::script_safe_json(payload_json);
  script += ", [";
  // Ids 4 and 9 become [4,9]; with no ids the list is [], and the script is still a complete call.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) script += ',';
    script += std::to_string(ids[i]);
  }
  script += "])";
  return script;
}

// ---- EventHub ----------------------------------------------------------------------

std::uint32_t EventHub::add(const std::string& webview_label, bridge::DocumentRef document,
                            const std::string& event, EventTarget target) {
  // One counter serves all web views. Relaxed order is enough, as the number only has to be
  // distinct; the mutex orders access to the records.
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard lock(mutex_);
  // Creates the maps for the label and the event when they are not there yet; remove and
  // document_gone drop them again once empty.
  views_[webview_label][event].emplace(id, Record{id, std::move(target), document});
  return id;
}

bool EventHub::remove(const std::string& webview_label, const std::string& event, std::uint32_t event_id) {
  const std::lock_guard lock(mutex_);
  const auto view = views_.find(webview_label);
  if (view == views_.end()) return false;
  const auto records = view->second.find(event);
  if (records == view->second.end()) return false;
  const auto erased = records->second.erase(event_id);
  // Empty maps go from the inside out, since a view can only become empty after its event entry is
  // gone. The result was saved beforehand, because this erase destroys the map it came from.
  if (records->second.empty()) view->second.erase(records);
  if (view->second.empty()) views_.erase(view);
  return erased != 0;
}

void EventHub::document_gone(const bridge::GoneDocument& gone) {
  const bridge::OwnerId owner = gone.owner;
  const std::lock_guard lock(mutex_);
  for (auto view = views_.begin(); view != views_.end();) {
    auto& events = view->second;
    for (auto records = events.begin(); records != events.end();) {
      // Compares the web view and not the document token, so every record of that view goes, under
      // whatever label it was filed.
      std::erase_if(records->second, [owner](const auto& entry) { return entry.second.document.webview == owner; });
      records = records->second.empty() ? events.erase(records) : std::next(records);
    }
    view = events.empty() ? views_.erase(view) : std::next(view);
  }
}

// `live` is called while the hub's lock is held, so it must not call back into the hub: the mutex
// is not recursive and the thread would block on itself. Without `live` every matching record
// counts. `AnyLabel` listeners do not hold a window, even with its label.
bool EventHub::window_listener_exists(std::string_view event, std::string_view window_label,
                                      const IsLive& live) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [label, events] : views_) {
    const auto records = events.find(event);
    if (records == events.end()) continue;
    for (const auto& [id, r] : records->second) {
      if ((r.target.kind == Kind::window || r.target.kind == Kind::webview_window) &&
          r.target.label == window_label && (!live || live(r.document))) {
        return true;
      }
    }
  }
  return false;
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload, const Addressee& to,
                    const Deliver& deliver) const {
  // One script per document with records for the event (a web view has one, unless a
  // late record of its previous page is still here: that one's script goes nowhere).
  std::vector<std::pair<bridge::DocumentRef, std::vector<std::uint32_t>>> selected;
  {
    // The lock covers only the scan. The delivery runs after it is released and may therefore use
    // the hub, and a slow delivery does not hold up other threads.
    const std::lock_guard lock(mutex_);
    for (const auto& [label, events] : views_) {
      const auto records = events.find(event);
      if (records == events.end()) continue;
      for (const auto& [id, r] : records->second) {
        auto group = std::find_if(selected.begin(), selected.end(),
                                  [&document = r.document](const auto& item) { return item.first == document; });
        // The group is made before the target is matched, so a document whose listeners all miss
        // still gets a script with an empty list. With `Window` "main" as id 1 and `App` as id 2
        // in one document, an emission to `App` names [2].
        if (group == selected.end()) group = selected.insert(selected.end(), {r.document, {}});
        if (emission_reaches(to, r.target)) group->second.push_back(r.id);
      }
    }
  }
  const Deliver& to_page = deliver ? deliver : deliver_;
  if (selected.empty() || !to_page) return;
  // Serialised once and shared by all the scripts, and not at all when nobody has a record for the
  // event.
  const std::string payload_json = bridge::to_json_text(payload);
  for (auto& [document, ids] : selected) to_page(document, emit_script(document.token, event, payload_json, ids));
}

std::size_t EventHub::record_count() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [label, events] : views_)
    for (const auto& [event, records] : events) count += records.size();
  return count;
}

// ---- commands ----------------------------------------------------------------------

ListenArgs decode_listen(ArgReader& r) {
  ListenArgs args;
  args.event = read_event_name(r);
  args.target = read_target(r);
  args.handler = read_callback(r, "handler");
  return args;
}

UnlistenArgs decode_unlisten(ArgReader& r) {
  UnlistenArgs args;
  args.event = read_event_name(r);
  args.event_id = r.required<std::uint32_t>("eventId");
  return args;
}

EmitArgs decode_emit(ArgReader& r) {
  EmitArgs args;
  args.event = read_event_name(r);
  args.payload = read_payload(r);
  return args;
}

EmitToArgs decode_emit_to(ArgReader& r) {
  EmitToArgs args;
  args.target = read_target(r);
  args.event = read_event_name(r);
  args.payload = read_payload(r);
  return args;
}

Family make_event_family(EventHub& hub, EventFamilyGlue glue) {
  // Both `listen` and `unlisten` use the glue, so their handlers share one unchanging copy, which
  // lives as long as either handler does.
  auto shared = std::make_shared<const EventFamilyGlue>(std::move(glue));
  return Family(
      std::string(event_family_name),
      {
          command("listen", decode_listen,
                  [&hub, shared](ListenArgs a, const CommandCall& call, ReplySink& sink) {
                    // The record has to exist before the script is built, because the script
                    // carries its id.
                    const std::uint32_t id =
                        hub.add(call.context.webview_label, call.context.document(), a.event, a.target);
                    if (shared->evaluate_in_caller &&
                        !shared->evaluate_in_caller(call.context, listen_script(call.context.document_token, a.event, id, a.target, a.handler))) {
                      // Takes the record back, as no listener in a page stands behind it. The id
                      // is still sent as the reply below.
                      hub.remove(call.context.webview_label, a.event, id);  // the page has gone
                    }
                    sink.resolve(id);
                  }),
          command("unlisten", decode_unlisten,
                  [&hub, shared](UnlistenArgs a, const CommandCall& call, ReplySink& sink) {
                    // The record is removed first, so a check of the hub made in after_unlisten no
                    // longer finds it. A second `unlisten` of the same id also resolves with null,
                    // but does not run the hook again.
                    if (hub.remove(call.context.webview_label, a.event, a.event_id) && shared->after_unlisten)
                      shared->after_unlisten(call.context, a.event);
                    sink.resolve(nullptr);
                  }),
          command("emit", decode_emit,
                  [&hub](EmitArgs a, const CommandCall&, ReplySink& sink) {
                    // Goes to the hub's own delivery, which returns nothing, so the reply does not
                    // tell whether a listener was reached or has finished.
                    hub.emit(a.event, a.payload, Addressee::all());
                    sink.resolve(nullptr);
                  }),
          command("emit_to", decode_emit_to,
                  [&hub](EmitToArgs a, const CommandCall&, ReplySink& sink) {
                    hub.emit(a.event, a.payload, Addressee::to(a.target));
                    sink.resolve(nullptr);
                  }),
      });
}

}  // namespace talvero::families
