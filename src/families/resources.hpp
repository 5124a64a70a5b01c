#pragma once
// Host objects that pages hold (images, menus, tray icons) by resource id. Each object
// belongs to the web view whose page made it; the glue forgets a web view's objects
// when it commits a new document or goes away, so a page that makes objects and
// reloads cannot grow the host's memory. An object finished on a worker for a document
// that has gone meanwhile is freed, never handed to the next one. The family
// `resources` closes one by id.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "bridge/channel_store.hpp"
#include "util/result.hpp"
#include "families/family.hpp"

namespace talvero::families {

using ResourceId = std::uint32_t;

// Base of every host object a page can hold. Kinds derive from it.
class Resource {
 public:
  virtual ~Resource() = default;
};

// "resource {rid} not found".
[[nodiscard]] std::string resource_not_found_text(ResourceId rid);

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Stores the object for `owner` under a new id: process-wide, counting from 1, never
  // 0 and never one that is still in use when the count wraps.
  ResourceId add(bridge::OwnerId owner, std::shared_ptr<Resource> resource);
  // As above, for the document that asked for it (work finished on a worker). When its
  // web view shows another document by now, or has gone, nothing is stored and the
  // object is freed: the answer is 0.
  ResourceId add(bridge::DocumentRef document, std::shared_ptr<Resource> resource);

  // The object, provided `owner` holds it and it is of kind T.
  template <class T>
  [[nodiscard]] util::Result<std::shared_ptr<T>> get(bridge::OwnerId owner, ResourceId rid) const {
    auto found = std::dynamic_pointer_cast<T>(find(owner, rid));
    if (!found) return util::Error{resource_not_found_text(rid)};
    return found;
  }

  // Removes the object; false when `owner` holds no such id.
  bool close(bridge::OwnerId owner, ResourceId rid);

  // The document of the web view `gone.owner` has gone: the view shows the document of
  // generation `gone.next_generation` from now on, or none (the view has gone). Forgets
  // every object of the view, destroyed outside the lock, and refuses those finished
  // later for any other of its documents.
  void document_gone(const bridge::GoneDocument& gone);
  static constexpr std::uint64_t no_document = bridge::no_next_document;

  [[nodiscard]] std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(bridge::OwnerId owner, ResourceId rid) const;

  struct Entry {
    bridge::OwnerId owner;
    std::shared_ptr<Resource> resource;
  };
  ResourceId insert(bridge::OwnerId owner, std::shared_ptr<Resource> resource);  // under the lock

  ResourceId next_id_ = 1;  // under the lock
  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, Entry> entries_;
  std::unordered_map<bridge::OwnerId, std::uint64_t> shown_;  // the generation each view shows
};

// The family "resources": `close` ({rid}) closes one of the calling page's objects.
[[nodiscard]] Family make_resources_family(ResourceTable& table);

}  // namespace talvero::families
