/*
 * Settles a call at most once and looks up the rows of a family's table. Each way of answering
 * ends in `send`, which empties the sink before it delivers, so later replies find nothing to
 * call.
 */
#include "bridge/command.hpp"

#include <utility>

namespace talvero::bridge {

ReplySink& ReplySink::operator=(ReplySink&& other) noexcept {
  if (this != &other) {
    // The call held so far is settled before its delivery function is overwritten; otherwise its
    // page would wait forever.
    reject(dropped_reply_text);
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

ReplySink::~ReplySink() { reject(dropped_reply_text); }

void ReplySink::send(InvokeReply reply) noexcept {
  // Emptied first, so a delivery that throws or comes back to this sink cannot cause a second
  // reply.
  auto deliver = std::exchange(deliver_, nullptr);
  if (!deliver) return;
  try {
    deliver(std::move(reply));
  } catch (...) {
    // The transport could not deliver; there is no one left to tell.
  }
}

void ReplySink::resolve(const nlohmann::json& value) noexcept {
  try {
    // If building the reply throws, the sink is still pending, and its destructor rejects the
    // call.
    send(InvokeReply::ok_json(value));
  } catch (...) {
  }
}

void ReplySink::resolve_bytes(Bytes bytes) noexcept { send(InvokeReply::ok_bytes(std::move(bytes))); }

void ReplySink::reject(std::string_view error_text) noexcept {
  // The destructor comes through here even after an answer, so this spares building an error
  // nobody gets.
  if (!deliver_) return;
  try {
    send(InvokeReply::error_text(error_text));
  } catch (...) {
  }
}

const CommandRow* CommandFamily::find(std::string_view command) const noexcept {
  for (const CommandRow& row : commands)
    if (row.name == command) return &row;
  return nullptr;
}

void CommandFamily::handle(CommandCall call, ReplySink& sink) const {
  const CommandRow* row = find(call.command);
  if (!row || !row->run) return sink.reject(command_not_found_text(call.command));
  row->run(call, sink);
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string invalid_args_text(std::string_view argument, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += argument;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

}  // namespace talvero::bridge
