/*
 * Turns a page's window commands into calls on the host and the host's answers into JSON. Most
 * commands come from three builders, which share one course: decode the optional label, fall back
 * to the caller's window, ask the host, then reject with the not-found text or resolve. Monitor
 * choice is plain arithmetic on the rectangles the host reports. No window state is kept between
 * commands, but the handlers hold the host by reference, so it must outlive the family.
 */
#include "families/window/window.hpp"

#include <algorithm>
#include <utility>

namespace talvero::families {

std::string window_not_found_text(std::string_view label) { return "window " + std::string(label) + " not found"; }

namespace {

// The length shared by two spans: [0, 1920) and [1800, 2600) share 120. Spans that are apart would
// give a negative number; it is raised to 0, since otherwise two negatives would multiply to a
// positive area in `monitor_of`.
std::int64_t overlap(std::int64_t a, std::int64_t a_len, std::int64_t b, std::int64_t b_len) {
  return std::max<std::int64_t>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

// The right and bottom edges are left out, so a point on the border between two adjoining monitors
// belongs to just one of them.
bool contains(const Rect& r, Position p) {
  return p.x >= r.position.x && p.x < r.position.x + r.size.width && p.y >= r.position.y &&
         p.y < r.position.y + r.size.height;
}

}  // namespace

std::optional<MonitorInfo> monitor_of(const std::vector<MonitorInfo>& monitors, const Rect& window) {
  // Points into the caller's vector, and the monitor is copied only on return.
  const MonitorInfo* best = nullptr;
  std::int64_t best_area = 0;
  for (const MonitorInfo& m : monitors) {
    const std::int64_t area =
        overlap(window.position.x, window.size.width, m.bounds.position.x, m.bounds.size.width) *
        overlap(window.position.y, window.size.height, m.bounds.position.y, m.bounds.size.height);
    // Strictly greater, so a monitor that shares no area is never chosen, and on a tie the earlier
    // one in the list stays.
    if (area > best_area) {
      best = &m;
      best_area = area;
    }
  }
  if (best) return *best;
  // Reached when no area is shared. A window with a real width and height would overlap the
  // monitor under its centre, so this finds something only for one without area: a 0 x 0 window at
  // (100, 100) still gets the monitor holding that point.
  return monitor_at(monitors, {window.position.x + window.size.width / 2, window.position.y + window.size.height / 2});
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Position point) {
  // Where monitors overlap, as when one mirrors another, the first in the list wins.
  for (const MonitorInfo& m : monitors)
    if (contains(m.bounds, point)) return m;
  return std::nullopt;
}

json to_json(const Position& p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(const Size& s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(const MonitorInfo& m) {
  // The name key is present even for a monitor without a name, as null. `primary` is not part of
  // the answer; it only serves to pick the primary monitor.
  return {{"name", m.name ? json(*m.name) : json(nullptr)},
          {"position", to_json(m.bounds.position)},
          {"size", to_json(m.bounds.size)},
          {"workArea", {{"position", to_json(m.work_area.position)}, {"size", to_json(m.work_area.size)}}},
          {"scaleFactor", m.scale_factor}};
}

namespace {

// No monitor is a valid answer, sent as null and not as a rejection.
json monitor_or_null(const std::optional<MonitorInfo>& m) { return m ? to_json(*m) : json(nullptr); }

// Every command takes an optional `label`; the default is the caller's own.
struct LabelArgs {
  std::optional<std::string> label;
};
LabelArgs decode_label(ArgReader& r) { return {r.optional<std::string>("label")}; }

struct TitleArgs {
  std::optional<std::string> label;
  std::string value;
};
// Braces evaluate their items from left to right, so the label is read before the value; the same
// holds for the other decoders.
TitleArgs decode_title(ArgReader& r) { return {r.optional<std::string>("label"), r.required<std::string>("value")}; }

struct PointArgs {
  std::optional<std::string> label;
  Pixel x;
  Pixel y;
};
PointArgs decode_point(ArgReader& r) {
  return {r.optional<std::string>("label"), r.required<Pixel>("x"), r.required<Pixel>("y")};
}

// The fallback is the label of the caller's window, not of its web view, because the host looks
// windows up by the former.
std::string window_label(const std::optional<std::string>& label, const CommandCall& call) {
  return label.value_or(call.context.window_label);
}

// A command that answers one fact of the window's state.
template <class Pick>
FamilyCommand state_command(WindowHost& host, std::string name, Pick pick) {
  // The handler runs after this function has returned, so `pick` is copied into it; `host` is only
  // referred to.
  return command(std::move(name), decode_label, [&host, pick](LabelArgs a, const CommandCall& call, ReplySink& sink) {
    const std::string label = window_label(a.label, call);
    // One snapshot serves both the existence test and the answer, so the window cannot vanish
    // between the two.
    const auto state = host.window_state(label);
    if (!state) return sink.reject(window_not_found_text(label));
    sink.resolve(pick(*state));
  });
}

// A command that acts on the window and answers null.
FamilyCommand action_command(WindowHost& host, std::string name, WindowAction action) {
  return command(std::move(name), decode_label,
                 [&host, action](LabelArgs a, const CommandCall& call, ReplySink& sink) {
                   const std::string label = window_label(a.label, call);
                   // The host's false is the only failure known here, and it stands for a missing
                   // window; the action has already been passed on when null is answered.
                   if (!host.window_action(label, action)) return sink.reject(window_not_found_text(label));
                   sink.resolve(nullptr);
                 });
}

// A command about monitors that is asked with a window label (the window must exist).
template <class Answer>
FamilyCommand monitor_command(WindowHost& host, std::string name, Answer answer_of) {
  return command(std::move(name), decode_label,
                 [&host, answer_of](LabelArgs a, const CommandCall& call, ReplySink& sink) {
                   const std::string label = window_label(a.label, call);
                   // The window is checked before the monitors are asked for, so an unknown label
                   // is rejected even where the answer ignores the state.
                   const auto state = host.window_state(label);
                   if (!state) return sink.reject(window_not_found_text(label));
                   // The monitor list is a temporary that lives until this statement ends, so
                   // `answer_of` must return a value of its own and keep no reference into the
                   // list.
                   sink.resolve(answer_of(*state, host.monitors()));
                 });
}

}  // namespace

Family make_window_family(WindowHost& host) {
  using S = const WindowState&;
  using M = const std::vector<MonitorInfo>&;
  return Family(
      "window",
      {
          command("get_all_windows", [&host](const CommandCall&, ReplySink& sink) { sink.resolve(host.window_labels()); }),
          state_command(host, "scale_factor", [](S s) { return json(s.scale_factor); }),
          state_command(host, "inner_position", [](S s) { return to_json(s.inner.position); }),
          state_command(host, "outer_position", [](S s) { return to_json(s.outer.position); }),
          state_command(host, "inner_size", [](S s) { return to_json(s.inner.size); }),
          state_command(host, "outer_size", [](S s) { return to_json(s.outer.size); }),
          state_command(host, "is_fullscreen", [](S s) { return json(s.fullscreen); }),
          state_command(host, "is_minimized", [](S s) { return json(s.minimized); }),
          state_command(host, "is_maximized", [](S s) { return json(s.maximized); }),
          state_command(host, "is_focused", [](S s) { return json(s.focused); }),
          state_command(host, "is_decorated", [](S s) { return json(s.decorated); }),
          state_command(host, "is_resizable", [](S s) { return json(s.resizable); }),
          state_command(host, "is_maximizable", [](S s) { return json(s.maximizable); }),
          state_command(host, "is_minimizable", [](S s) { return json(s.minimizable); }),
          state_command(host, "is_closable", [](S s) { return json(s.closable); }),
          state_command(host, "is_visible", [](S s) { return json(s.visible); }),
          state_command(host, "is_enabled", [](S s) { return json(s.enabled); }),
          state_command(host, "is_always_on_top", [](S s) { return json(s.always_on_top); }),
          state_command(host, "title", [](S s) { return json(s.title); }),
          state_command(host, "theme", [](S s) { return json(s.dark_theme ? "dark" : "light"); }),
          monitor_command(host, "current_monitor", [](S s, M m) { return monitor_or_null(monitor_of(m, s.outer)); }),
          monitor_command(host, "primary_monitor",
                          [](S, M m) {
                            const auto it = std::find_if(m.begin(), m.end(), [](auto& x) { return x.primary; });
                            // The host may flag no monitor as primary; the answer is then null. If
                            // several are flagged, the first counts.
                            return it == m.end() ? json(nullptr) : to_json(*it);
                          }),
          monitor_command(host, "available_monitors",
                          [](S, M m) {
                            // Starts as an array so that an empty monitor list answers [] and not
                            // null.
                            json all = json::array();
                            for (const MonitorInfo& monitor : m) all.push_back(to_json(monitor));
                            return all;
                          }),
          command("monitor_from_point", decode_point,
                  [&host](PointArgs a, const CommandCall& call, ReplySink& sink) {
                    const std::string label = window_label(a.label, call);
                    // The state is fetched only to see that the window exists; the label has no
                    // influence on which monitor is found.
                    if (!host.window_state(label)) return sink.reject(window_not_found_text(label));
                    const Position point{a.x.value, a.y.value};
                    // A point outside every monitor, such as one in a gap between two, resolves to
                    // null.
                    sink.resolve(monitor_or_null(monitor_at(host.monitors(), point)));
                  }),
          command("cursor_position", decode_label,
                  [&host](LabelArgs a, const CommandCall& call, ReplySink& sink) {
                    const std::string label = window_label(a.label, call);
                    // Here too the label only has to name a live window; the position asked for
                    // takes no window.
                    if (!host.window_state(label)) return sink.reject(window_not_found_text(label));
                    sink.resolve(to_json(host.cursor_position()));
                  }),
          action_command(host, "internal_toggle_maximize", WindowAction::toggle_maximize),
          action_command(host, "close", WindowAction::close),
          action_command(host, "maximize", WindowAction::maximize),
          action_command(host, "minimize", WindowAction::minimize),
          command("set_title", decode_title,
                  [&host](TitleArgs a, const CommandCall& call, ReplySink& sink) {
                    const std::string label = window_label(a.label, call);
                    // The host both looks up the window and sets the title, so no separate state
                    // check is needed before it.
                    if (!host.set_title(label, a.value)) return sink.reject(window_not_found_text(label));
                    sink.resolve(nullptr);
                  }),
      });
}

}  // namespace talvero::families
