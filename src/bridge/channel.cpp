/*
 * Turns a command's messages into scripts for the page and keeps the host ends that several
 * commands may share. A message takes the next index, then becomes a script that holds the body
 * itself or, past the inline limits, only the id under which the store keeps it. The table holds
 * weak references, so the commands' shared pointers alone decide when a channel ends and its
 * destructor sends the end marker.
 */
#include "bridge/channel.hpp"

#include <algorithm>
#include <utility>

#include "bridge/authorization.hpp"
#include "bridge/reply_script.hpp"
#include "util/text.hpp"

namespace talvero::bridge {
util::Result<CallbackId> parse_channel_reference(const nlohmann::json& value) {
  if (!value.is_string()) return util::Error{"invalid channel string"};
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(channel_reference_prefix)) return util::Error{"invalid channel string"};
  const auto id = util::parse_u32_decimal(std::string_view(text).substr(channel_reference_prefix.size()));
  if (!id) return util::Error{"invalid channel ID"};
  return *id;
}

std::string channel_message_script(CallbackId channel, std::uint32_t index, ReplyBody body,
                                   ChannelDataStore& store, DocumentRef document) {
  if (const auto* json = std::get_if<JsonText>(&body)) {
    // 8191 bytes still go inline and 8192 go to the store. Longer JSON leaves this branch without
    // reaching std::get<Bytes>, which would throw on it.
    if (json->text.size() <= channel_message_inline_json_max) {
      return callback_script(document.token, channel, {ValueForm::literal, script_safe_json(json->text)}, index);
    }
  } else if (const auto& bytes = std::get<Bytes>(body); bytes.size() <= channel_message_inline_bytes_max) {
    return callback_script(document.token, channel, {ValueForm::buffer, bytes_json_array(bytes)}, index);
  }
  const std::uint32_t data_id = store.store(document, std::move(body));
  return channel_fetch_script(document.token, data_id, channel, index);
}

std::string channel_end_script(std::uint64_t token, CallbackId channel, std::uint32_t count) {
  return callback_script(token, channel, {ValueForm::end, "null"}, count);
}

Channel::Channel(CallbackId id, ChannelDataStore& store, DocumentRef document, ScriptDelivery deliver)
    : id_(id), store_(store), document_(document), deliver_(std::move(deliver)) {}

Channel::~Channel() {
  try {
    // After messages 0, 1 and 2 the counter stands at 3, which is the count the marker carries. An
    // exception must not leave a destructor, hence the catch.
    if (deliver_) deliver_(channel_end_script(document_.token, id_, next_index_.load()));
  } catch (...) {
    // The page is gone or the script could not be handed over: nothing left to end.
  }
}

void Channel::send(const nlohmann::json& value) { send_body(JsonText{to_json_text(value)}); }

void Channel::send_bytes(Bytes bytes) { send_body(std::move(bytes)); }

void Channel::send_body(ReplyBody body) {
  // The index is claimed before the script is built, so two threads may deliver out of order and
  // the page can still sort their messages.
  const std::uint32_t index = next_index_.fetch_add(1);
  std::string script = channel_message_script(id_, index, std::move(body), store_, document_);
  if (deliver_) deliver_(std::move(script));
}

ChannelTable::ChannelTable(ChannelDataStore& store, std::function<ScriptDelivery(DocumentRef)> delivery)
    : store_(store), delivery_(std::move(delivery)) {}

std::size_t ChannelTable::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t hash = std::hash<OwnerId>{}(key.document.webview);
  for (const std::uint64_t part : {key.document.generation, std::uint64_t{key.id}})
    hash ^= std::hash<std::uint64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash;
}

std::shared_ptr<Channel> ChannelTable::open(DocumentRef document, CallbackId id) {
  std::lock_guard lock(mutex_);
  // With 40 of 64 entries still held, the next sweep waits for 80; with 10 held, for 64. The sweep
  // must come before the lookup below, since a fresh entry holds an empty weak pointer and would
  // be erased as expired.
  if (held_.size() >= sweep_at_) {
    std::erase_if(held_, [](const auto& entry) { return entry.second.expired(); });
    sweep_at_ = std::max<std::size_t>(64, 2 * held_.size());
  }
  auto& held = held_[Key{document, id}];
  if (auto channel = held.lock()) return channel;
  // This runs under the mutex, so `delivery_` must not call back into the table.
  auto channel = std::make_shared<Channel>(id, store_, document, delivery_(document));
  held = channel;
  return channel;
}

std::size_t ChannelTable::size() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace talvero::bridge
