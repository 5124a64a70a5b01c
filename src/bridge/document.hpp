#pragma once
// The documents of the web views as the bridge sees them: a reference to one document,
// and the one list of everything that dies with a document.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace talvero::bridge {

// Opaque id of a web view, chosen by the glue.
using OwnerId = std::uint64_t;

// One document: the web view's id and the view's document generation (the number of
// documents it had committed when the document came), and the token that the page's
// bridge drew for that document when it was installed, as the call carried it (0: none).
// Every script delivered for the document names the token, and the page's bridge runs
// it only in the document that drew it: a navigation can overtake any script the host
// sends, but not that check.
struct DocumentRef {
  OwnerId webview = 0;
  std::uint64_t generation = 0;
  std::uint64_t token = 0;
  bool operator==(const DocumentRef&) const = default;
};

// The generation of a web view that has gone: it shows no document any more.
inline constexpr std::uint64_t no_next_document = UINT64_MAX;

// The document that a web view showed has gone: the view committed the next one
// (`next_generation`), or the view itself went (`no_next_document`).
struct GoneDocument {
  OwnerId owner = 0;
  std::uint64_t next_generation = no_next_document;

  [[nodiscard]] bool view_gone() const noexcept { return next_generation == no_next_document; }
};

// Everything that dies with a document, in one list: calls and their kept replies,
// channel data, resources, listeners and close answers. The glue reports each gone
// document once, on the GUI thread, and the subscribers run in the order they
// subscribed.
class DocumentSubscribers {
 public:
  using Subscriber = std::function<void(const GoneDocument&)>;

  void subscribe(Subscriber subscriber) { subscribers_.push_back(std::move(subscriber)); }

  void document_gone(const GoneDocument& gone) const {
    for (const Subscriber& subscriber : subscribers_) subscriber(gone);
  }

 private:
  std::vector<Subscriber> subscribers_;
};

}  // namespace talvero::bridge
