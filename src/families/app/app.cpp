/*
 * Answers the identity commands with values fixed when the family is built, and keeps a bounded
 * set of listeners per web view. The commands add and remove entries under the calling owner, and
 * document_gone drops an owner's whole set; a mutex guards each access.
 */
#include "families/app/app.hpp"

#include "bridge/channel.hpp"

#include <memory>

namespace talvero::families {

bool AppListeners::add(bridge::OwnerId owner, std::string event, std::uint32_t channel) {
  std::lock_guard lock(mutex_);
  // Creates the owner's set on first use. A refusal leaves no empty set behind, as it needs 256
  // entries already there. Registering a held pair again succeeds even at the limit and adds
  // nothing.
  auto& page = listeners_[owner];
  if (page.size() >= per_page_limit && !page.contains({event, channel})) return false;
  page.emplace(std::move(event), channel);
  return true;
}

void AppListeners::remove(bridge::OwnerId owner, const std::string& event, std::uint32_t channel) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(owner);
  if (it == listeners_.end()) return;
  it->second.erase({event, channel});
  // Drops an emptied set, so that the map does not keep owners without listeners.
  if (it->second.empty()) listeners_.erase(it);
}

void AppListeners::document_gone(const bridge::GoneDocument& gone) {
  std::lock_guard lock(mutex_);
  // Entries are keyed by web view, not by document, so this must run before the next document
  // there registers, or its listeners are lost too.
  listeners_.erase(gone.owner);
}

std::size_t AppListeners::count(bridge::OwnerId owner) const {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(owner);
  return it == listeners_.end() ? 0 : it->second.size();
}

namespace {

struct RegisterArgs {
  std::string event;
  std::uint32_t channel = 0;
};
RegisterArgs decode_register(ArgReader& r) {
  RegisterArgs args{r.required<std::string>("event"), 0};
  const json handler = r.required<json>("handler");
  // After a failed read the handler is not worth parsing, and the first error stands alone.
  if (r.failed()) return args;
  if (auto id = bridge::parse_channel_reference(handler)) {
    args.channel = id.value();
  } else {
    r.invalid("handler", "expected a channel reference");
  }
  return args;
}

struct RemoveArgs {
  std::string event;
  std::uint32_t channel_id;
};
RemoveArgs decode_remove(ArgReader& r) {
  return {r.required<std::string>("event"), r.required<std::uint32_t>("channelId")};
}

}  // namespace

Family make_app_family(AppIdentity identity, AppListeners& listeners) {
  auto id = std::make_shared<const AppIdentity>(std::move(identity));
  auto fixed = [](json value) {
    // The closure owns its value and passes it on without moving it, so repeated calls get the
    // same answer.
    return [value = std::move(value)](const CommandCall&, ReplySink& sink) { sink.resolve(value); };
  };
  return Family(
      "app",
      {
          command("name", fixed(id->name)),
          command("version", fixed(id->version)),
          command("identifier", fixed(id->identifier)),
          command("bridge_version", fixed(id->bridge_version)),
          command("bundle_type", fixed(id->bundle_type ? json(*id->bundle_type) : json(nullptr))),
          command("register_listener", decode_register,
                  [&listeners](RegisterArgs args, const CommandCall& call, ReplySink& sink) {
                    if (!listeners.add(call.context.owner, std::move(args.event), args.channel)) {
                      return sink.reject("too many listeners");
                    }
                    sink.resolve(nullptr);
                  }),
          command("remove_listener", decode_remove,
                  [&listeners](RemoveArgs args, const CommandCall& call, ReplySink& sink) {
                    // Removing a listener that is not held changes nothing and still resolves with
                    // null.
                    listeners.remove(call.context.owner, args.event, args.channel_id);
                    sink.resolve(nullptr);
                  }),
      });
}

}  // namespace talvero::families
