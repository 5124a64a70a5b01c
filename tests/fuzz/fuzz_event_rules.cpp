// The event family's rules: the name rule (a valid name is safe between the quotes of
// the host's scripts), event targets and their JSON form, which records an emission
// reaches, and the family's argument decoders.
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include "families/event/event.hpp"
#include "fuzz_support.hpp"

using namespace talvero;
using families::Addressee;
using families::EventTarget;
using Kind = EventTarget::Kind;

namespace {

EventTarget pick_target(FuzzedDataProvider& picks) {
  constexpr Kind kinds[] = {Kind::any, Kind::app, Kind::any_label, Kind::window, Kind::webview, Kind::webview_window};
  const Kind kind = kinds[picks.ConsumeIntegralInRange<std::size_t>(0, 5)];
  const bool labelled = kind != Kind::any && kind != Kind::app;
  return {kind, labelled ? (picks.ConsumeBool() ? "main" : "side") : ""};
}

}  // namespace

// Input: 8 bytes of choices, then an event name up to the first line feed, then JSON
// (a target, or the arguments of a command).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t pick_bytes = 8;
  if (size < pick_bytes) return 0;
  FuzzedDataProvider input(data, pick_bytes);
  const std::string_view rest(reinterpret_cast<const char*>(data) + pick_bytes, size - pick_bytes);
  const std::string name(rest.substr(0, rest.find('\n')));
  if (families::is_valid_event_name(name)) {
    fuzz::require(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
    for (const char c : std::string_view("'\"\\\n\r< ")) fuzz::require(name.find(c) == std::string::npos);
  }
  // Whatever the name, the scripts hold it escaped.
  fuzz::require(fuzz::script_safe(families::listen_script(1, name, 1, pick_target(input), 2)));
  fuzz::require(fuzz::script_safe(families::emit_script(1, name, bridge::to_json_text(name), {1, 2})));

  // Which records an emission reaches.
  const EventTarget record = pick_target(input);
  const EventTarget to = pick_target(input);
  const std::string window = input.ConsumeBool() ? "main" : "side";
  const bool to_target = families::emission_reaches(Addressee::to(to), record);
  const bool to_window = families::emission_reaches(Addressee::host_window(window), record);
  if (record.kind == Kind::any) fuzz::require(to_target && to_window);
  fuzz::require(families::emission_reaches(Addressee::all(), record));
  if (to.kind == Kind::any) fuzz::require(to_target);
  if (record.kind != Kind::any && to.kind != Kind::any && to.kind != Kind::app && record.label != to.label)
    fuzz::require(!to_target);  // another label is never reached
  if (to_window) fuzz::require(record.kind == Kind::any || record.label == window);
  if (record.kind == Kind::app) fuzz::require(to_target == (to.kind == Kind::any || to.kind == Kind::app));

  // Targets and arguments as pages send them.
  const std::string text(name.size() < rest.size() ? rest.substr(name.size() + 1) : std::string_view());
  if (bridge::json_nesting_exceeds(text)) return 0;
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  if (auto target = families::decode_event_target(value)) {
    fuzz::require(families::decode_event_target(families::event_target_json(target.value())).value() == target.value());
  }
  const bridge::InvokeBody body(value);
  for (auto decode : {+[](families::ArgReader& r) { (void)families::decode_listen(r); },
                      +[](families::ArgReader& r) { (void)families::decode_unlisten(r); },
                      +[](families::ArgReader& r) { (void)families::decode_emit(r); },
                      +[](families::ArgReader& r) { (void)families::decode_emit_to(r); }}) {
    families::ArgReader reader("listen", body);
    decode(reader);
  }
  families::ArgReader reader("listen", body);
  const families::ListenArgs listen = families::decode_listen(reader);
  if (!reader.failed()) {
    fuzz::require(families::is_valid_event_name(listen.event));
    fuzz::require(fuzz::script_safe(families::listen_script(1, listen.event, 7, listen.target, listen.handler)));
  }
  return 0;
}
