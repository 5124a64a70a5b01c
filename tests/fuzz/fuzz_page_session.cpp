// A page's session through the real family tables: a sequence of calls and of menu
// activations, one per line, against a fresh host (resource ids count from 1):
//   plugin:menu|new {"kind":"Submenu","options":{"items":[1,1]}}
//   activate 3        the runtime's activation of menu node 3 (a check item toggles,
//                     the node's channel is sent its id)
//   reload            the page commits a new document: its objects go
// Every call is answered once; every script made for the page holds page text escaped;
// and at the end every menu holds each node once, so walking it visits each node once
// (what makes get and the containment checks cost O(nodes)).
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/text.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

namespace {

constexpr std::size_t max_steps = 256;
constexpr families::ResourceId max_rid_checked = 512;

// Each node reached once from `menu`, none of them `menu` itself.
void require_tree(const families::MenuNode& menu) {
  std::unordered_set<const families::MenuNode*> seen{&menu};
  std::vector<const families::MenuNode*> stack{&menu};
  while (!stack.empty()) {
    const families::MenuNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) {
      fuzz::require(seen.insert(child.get()).second);
      stack.push_back(child.get());
    }
  }
}

void activate(fuzz::Host& host, bridge::OwnerId owner, std::string_view rid_text) {
  const auto rid = util::parse_u32_decimal(rid_text);
  if (!rid) return;
  auto node = host.state().resources.get<families::MenuNode>(owner, *rid);
  if (!node) return;
  if (node.value()->kind == families::MenuKind::check) node.value()->checked = !node.value()->checked;
  if (node.value()->channel) node.value()->channel->send(node.value()->id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Host host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bridge::DocumentRef document{1, 1};
  std::size_t steps = 0;
  for (std::size_t start = 0; start < input.size() && steps < max_steps; ++steps) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    const std::string_view head = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (head == "reload") {
      ++document.generation;
      host.state().document_gone({document.webview, document.generation});
    } else if (head == "activate") {
      activate(host, document.webview, rest);
    } else {
      if (bridge::json_nesting_exceeds(rest)) continue;  // refused before parsing
      bridge::InvokeMessage message;
      message.command = util::utf8_lossy(head);
      message.origin = "https://app.talvero.be";
      message.invoke_key = host.key_text();
      message.body = nlohmann::json::parse(util::utf8_lossy(rest), nullptr, false);
      if (std::get<nlohmann::json>(message.body).is_discarded()) message.body = nlohmann::json::object();
      host.dispatch(std::move(message), document);
    }
  }
  // The page's menus at the end (every node the session made is a menu of its own).
  for (families::ResourceId rid = 1; rid <= max_rid_checked; ++rid) {
    if (auto node = host.state().resources.get<families::MenuNode>(document.webview, rid))
      require_tree(*node.value());
  }
  return 0;
}
