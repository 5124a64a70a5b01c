/*
 * Sends JSON commands to the window and web view families, which run against a fake desktop. The
 * call helper builds a command with a caller label, hands it to the family's record and returns
 * the reply as an Answer. The fake answers from fixed data and logs the changes it is asked for,
 * so a test can check both the reply and what reached the host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/webview/webview.hpp"
#include "families/window/window.hpp"

namespace talvero::families {
namespace {

// Locale lists as the C library's conventions give them (LANGUAGE entries first).

// Two windows, "main" and "side", each with a web view of the same label; two
// monitors side by side, the second one primary and scaled by 2.
class FakeHost final : public WindowHost {
 public:
  std::vector<std::string> window_labels() const override { return {"main", "side"}; }
  std::optional<WindowState> window_state(std::string_view label) const override {
    if (label != "main" && label != "side") return std::nullopt;
    WindowState s;
    s.title = std::string(label) + " title";
    // "main" spans x 1800 to 2200, so 120 of its columns lie on the left monitor and 280 on the
    // right. "side" starts at y 5000, below both.
    s.outer = label == "main" ? Rect{{1800, 100}, {400, 300}} : Rect{{5000, 5000}, {10, 10}};
    return s;
  }
  bool window_action(std::string_view label, WindowAction action) override {
    // Logged before the label is checked, so refused actions appear too. The enum is written as
    // its number, which ties the expected strings to the values of WindowAction.
    actions.push_back(std::string(label) + ":" + std::to_string(static_cast<int>(action)));
    return label == "main" || label == "side";
  }
  bool set_title(std::string_view label, std::string_view title) override {
    actions.push_back(std::string(label) + ":title=" + std::string(title));
    return label == "main" || label == "side";
  }
  std::vector<MonitorInfo> monitors() const override {
    return {MonitorInfo{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1, false},
            MonitorInfo{"right", {{1920, 0}, {3840, 2160}}, {{1920, 0}, {3840, 2100}}, 2, true}};
  }
  Position cursor_position() const override { return {5, 6}; }
  std::vector<WebviewInfo> webviews() const override {
    return {{"main", "main", {{0, 0}, {800, 600}}}, {"side", "side", {{0, 0}, {10, 10}}}};
  }
  std::vector<std::string> actions;
};

// On failure, value holds the error text.
struct Answer {
  bool ok;
  json value;
};

Answer call(const Family& family, std::string command, json body = json::object(), std::string caller = "main") {
  Answer answer{false, nullptr};
  bridge::CommandCall c;
  c.command = std::move(command);
  c.body = std::move(body);
  // One label serves as both window and web view, as the fake gives the two the same labels.
  c.context.window_label = caller;
  c.context.webview_label = caller;
  // The reply must come before handle returns; without one, the answer stays a failure with a null
  // value.
  bridge::ReplySink sink([&](bridge::InvokeReply r) { answer = {r.is_ok(), json::parse(*r.json_text())}; });
  family.record().handle(std::move(c), sink);
  return answer;
}

TEST(WindowFamily, LabelDefaultsToTheCallerAndUnknownOnesAreNamed) {
  FakeHost host;
  // The family acts on this same host, so the host must outlive it.
  const Family window = make_window_family(host);
  EXPECT_EQ(call(window, "title").value, "main title");
  EXPECT_EQ(call(window, "title", json::object(), "side").value, "side title");
  EXPECT_EQ(call(window, "title", {{"label", "side"}}).value, "side title");
  // The host's cursor query takes no label, yet cursor_position still refuses an unknown one.
  for (const char* command : {"title", "is_maximized", "current_monitor", "cursor_position", "maximize", "close"}) {
    const Answer a = call(window, command, {{"label", "nope"}});
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.value, "window nope not found") << command;
  }
  EXPECT_EQ(call(window, "set_title", {{"label", "nope"}, {"value", "x"}}).value, "window nope not found");
  EXPECT_EQ(call(window, "set_title").value, "command set_title missing required key value");
  EXPECT_EQ(call(window, "title", {{"label", 3}}).value,
            "invalid args `label` for command `title`: expected a string, got a number");

  EXPECT_TRUE(call(window, "set_title", {{"value", "Neu – Rechnung"}}).ok);
  EXPECT_TRUE(call(window, "internal_toggle_maximize", {{"label", "side"}}).ok);
  // In this log maximize is 1, close is 0 and the toggle is 3. The set_title without a value left
  // no entry: it was refused before reaching the host.
  EXPECT_EQ(host.actions, (std::vector<std::string>{"nope:1", "nope:0", "nope:title=x", "main:title=Neu – Rechnung", "side:3"}));
  EXPECT_EQ(call(window, "get_all_windows").value, json({"main", "side"}));
}

TEST(WindowFamily, Monitors) {
  FakeHost host;
  const Family window = make_window_family(host);
  // "main" straddles both monitors, with more of it on the right one.
  EXPECT_EQ(call(window, "current_monitor").value["name"], "right");
  EXPECT_EQ(call(window, "current_monitor", {{"label", "side"}}).value, nullptr);  // off every monitor
  EXPECT_EQ(call(window, "primary_monitor").value["name"], "right");
  // Coordinates round down, so 1919.5 is pixel 1919, the last column of the left monitor; 1920
  // already belongs to the right one.
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1919.5}, {"y", 0}}).value["name"], "left");
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1920}, {"y", 2159}}).value["name"], "right");
  // The -0.5 below also rounds down to -1; cutting off the fraction would give 0 and find the left
  // monitor.
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", -1}, {"y", 0}}).value, nullptr);
  // A fraction is the pixel that holds it; a number no coordinate can be is refused.
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", -0.5}, {"y", 0}}).value, nullptr);
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 3839.99}, {"y", 0.2}}).value["name"], "right");
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1e19}, {"y", 0}}).value,
            "invalid args `x` for command `monitor_from_point`: expected a number from -2147483648 to 2147483647, "
            "got 1e+19");
  // The comparison is exact, so the reply carries no key for the primary flag.
  EXPECT_EQ(call(window, "available_monitors").value[1],
            json::parse(R"({"name":"right","position":{"x":1920,"y":0},"size":{"width":3840,"height":2160},
                            "workArea":{"position":{"x":1920,"y":0},"size":{"width":3840,"height":2100}},
                            "scaleFactor":2.0})"));
  // Only a point the window's centre is on counts when nothing overlaps.
  EXPECT_EQ(monitor_of(host.monitors(), Rect{{-10, 500}, {30, 10}})->name, "left");
}

TEST(WebviewFamily, ByLabel) {
  FakeHost host;
  const Family webview = make_webview_family(host);
  EXPECT_EQ(call(webview, "get_all_webviews").value,
            json::parse(R"([{"label":"main","windowLabel":"main"},{"label":"side","windowLabel":"side"}])"));
  EXPECT_EQ(call(webview, "webview_size").value, json::parse(R"({"width":800,"height":600})"));
  EXPECT_EQ(call(webview, "webview_position", {{"label", "side"}}).value, json::parse(R"({"x":0,"y":0})"));
  EXPECT_EQ(call(webview, "webview_size", {{"label", "x"}}).value, "webview x not found");
  // The fake overrides nothing for devtools, and the command answers null.
  EXPECT_EQ(call(webview, "internal_toggle_devtools").value, nullptr);
}

}  // namespace
}  // namespace talvero::families
