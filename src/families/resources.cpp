/*
 * Keeps page-held objects in a table behind one mutex, where an id works only for the owner it was
 * stored under. When a document goes, its owner's objects are dropped and the next generation is
 * recorded; the add for a document compares against that record. The close command passes the
 * calling page's owner to the table.
 */
#include "families/resources.hpp"

#include <utility>
#include <vector>

namespace talvero::families {

std::string resource_not_found_text(ResourceId rid) {
  return "resource " + std::to_string(rid) + " not found";
}

ResourceId ResourceTable::add(bridge::OwnerId owner, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  return insert(owner, std::move(resource));
}

ResourceId ResourceTable::add(bridge::DocumentRef document, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // A view with no record has lost no document yet, so any generation is accepted.
  const auto shown = shown_.find(document.webview);
  if (shown != shown_.end() && shown->second != document.generation) return 0;  // freed after the unlock
  return insert(document.webview, std::move(resource));
}

ResourceId ResourceTable::insert(bridge::OwnerId owner, std::shared_ptr<Resource> resource) {
  // After 4294967295 the count wraps to 0, which the loop skips because 0 means refused.
  ResourceId rid = next_id_;
  while (rid == 0 || entries_.contains(rid)) ++rid;
  next_id_ = rid + 1;
  entries_.emplace(rid, Entry{owner, std::move(resource)});
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(bridge::OwnerId owner, ResourceId rid) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return it->second.resource;
}

bool ResourceTable::close(bridge::OwnerId owner, ResourceId rid) {
  // Declared before the lock so that it is destroyed after it: a destructor that called back into
  // the table would otherwise wait for a mutex its own thread holds.
  std::shared_ptr<Resource> closing;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != owner) return false;
    closing = std::move(it->second.resource);
    entries_.erase(it);
  }
  return true;  // `closing` dies here, outside the lock
}

void ResourceTable::document_gone(const bridge::GoneDocument& gone) {
  const bridge::OwnerId owner = gone.owner;
  std::vector<std::shared_ptr<Resource>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the sweep: an object added from a worker either is already in the
    // table and is dropped here, or comes later and is compared with the new generation.
    shown_[owner] = gone.next_generation;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.owner == owner) {
        dropped.push_back(std::move(it->second.resource));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {
struct CloseArgs {
  ResourceId rid;
};
CloseArgs decode_close(ArgReader& r) { return {r.required<ResourceId>("rid")}; }
}  // namespace

Family make_resources_family(ResourceTable& table) {
  return Family("resources", {
                                 command("close", decode_close,
                                         [&table](CloseArgs args, const CommandCall& call, ReplySink& sink) {
                                           // An unknown id and another owner's id get the same
                                           // answer.
                                           if (table.close(call.context.owner, args.rid)) {
                                             sink.resolve(nullptr);
                                           } else {
                                             sink.reject(resource_not_found_text(args.rid));
                                           }
                                         }),
                             });
}

}  // namespace talvero::families
