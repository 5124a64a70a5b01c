/*
 * Puts test-only page commands in front of another command handler. The wrapper compares the
 * command name, handles its own and passes the rest on. An answer that must come later takes the
 * reply sink with it into a closure, which is run by a GLib timer, by a later release command or
 * by a pool thread.
 */
#include "test_commands.hpp"

#include <glib.h>

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <string>
#include <chrono>
#include <thread>
#include <utility>

namespace talvero::test_host {
namespace {

using nlohmann::json;

// A missing body, a body that is not a JSON object and an absent key all give `fallback`; a key
// present with null gives null.
json argument(const bridge::CommandCall& call, const char* key, json fallback) {
  const auto* body = std::get_if<json>(&call.body);
  if (!body || !body->is_object() || !body->contains(key)) return fallback;
  return (*body)[key];
}

// Runs `work` on the GUI thread after `delay_ms`.
void after(unsigned delay_ms, std::function<void()> work) {
  // GLib carries one plain pointer, so the closure lives on the heap until the destroy callback
  // frees it, after its single run.
  auto* heap = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

using Held = std::vector<std::function<void()>>;
std::map<std::string, Held>& holds() {  // GUI thread only
  static std::map<std::string, Held> held;
  return held;
}

util::WorkerPool* workers = nullptr;

}  // namespace

void use_workers(util::WorkerPool& pool) { workers = &pool; }

bridge::CommandHandler with_test_commands(bridge::CommandHandler product) {
  return [product = std::move(product)](bridge::CommandCall& call, bridge::ReplySink& sink) {
    const auto delay = argument(call, "delayMs", 0).get<unsigned>();
    if (call.command == "test_reply") {
      json value = argument(call, "value", nullptr);
      if (const auto fill = argument(call, "fill", 0).get<std::size_t>(); fill > 0) {
        value = json{{"value", std::move(value)}, {"fill", std::string(fill, 'x')}};
      }
      // std::function needs a copyable closure, so the sink is shared rather than moved into the
      // lambda.
      auto held = std::make_shared<bridge::ReplySink>(std::move(sink));
      auto answer = [held, value = std::move(value)] { held->resolve(value); };
      if (const auto hold = argument(call, "hold", nullptr); hold.is_string()) {
        holds()[hold.get<std::string>()].push_back(std::move(answer));
      } else {
        after(delay, std::move(answer));
      }
      return true;
    }
    if (call.command == "test_release") {
      const auto hold = argument(call, "hold", "").get<std::string>();
      // The list leaves the map before any answer runs. A name nobody holds gets an empty list
      // here, which is erased again, and the reply is 0.
      Held held = std::move(holds()[hold]);
      holds().erase(hold);
      for (const auto& answer : held) answer();
      sink.resolve(held.size());
      return true;
    }
    if (call.command == "test_count") {  // how many times it has run, this run included
      static std::size_t runs = 0;
      sink.resolve(++runs);
      return true;
    }
    if (call.command == "test_drop") {
      auto held = std::make_shared<bridge::ReplySink>(std::move(sink));
      after(delay, [held]() mutable { held.reset(); });
      return true;
    }
    // With no pool set, the name falls through to the wrapped handler.
    if (call.command == "test_work" && workers) {
      auto held = std::make_shared<bridge::ReplySink>(std::move(sink));
      workers->post([held, delay, value = argument(call, "value", nullptr)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        held->resolve(value);
      });
      return true;
    }
    return product ? product(call, sink) : false;
  };
}

}  // namespace talvero::test_host
