// Command dispatch: every call from a page arrives here on the main thread, is checked against
// the caller's origin, matched against the 32 commands, and answered at once or by a task.
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/app.h"
#include "base/arguments.h"
#include "lib/command_table.h"
#include "base/json.h"
#include "platform/ipc.h"

namespace tarvix {

class CommandContext {
 public:
  CommandContext(App& app, const CommandEntry& entry, platform::Bytes body,
                 std::shared_ptr<platform::Responder> responder);

  App& app;
  const CommandEntry& entry;
  platform::Bytes body;  // the raw body of the commands that take one

  void reply(const Json& value);
  // A reply already written as JSON text (when its key order matters).
  void reply_json_text(std::string text);
  void reply_null() { reply(Json()); }
  void reply_bytes(platform::Bytes bytes);
  void reply_error(std::string text);

  // The responder, for a reply that comes later than the handler's return.
  std::shared_ptr<platform::Responder> responder() const { return responder_; }

 private:
  std::shared_ptr<platform::Responder> responder_;
};

// The work behind a command, given the record its arguments were read into.
template <typename Args>
using CommandHandler = std::function<void(CommandContext&, const Args&)>;

// The text of a call to a command whose work is not in this build.
std::string not_available_text(std::string_view command);

// The handlers, one per command of the table, registered by the modules that own them.
class CommandRegistry {
 public:
  template <typename Args>
  void set(const Command<Args>& command, std::type_identity_t<CommandHandler<Args>> handler) {
    if (const CommandEntry* entry = find_command(command.name)) handlers_[index_of(*entry)] = std::move(handler);
  }
  // A command without arguments may take a handler that is given only the context.
  void set(const Command<NoArgs>& command, std::function<void(CommandContext&)> handler) {
    set(command, CommandHandler<NoArgs>([handler = std::move(handler)](CommandContext& context, const NoArgs&) {
          handler(context);
        }));
  }

  // nullptr when none is registered.
  template <typename Args>
  const CommandHandler<Args>* find(const Command<Args>& command) const {
    const CommandEntry* entry = find_command(command.name);
    return entry ? std::any_cast<CommandHandler<Args>>(&handlers_[index_of(*entry)]) : nullptr;
  }

  // The handler of `entry`, as its `run` expects it.
  const std::any& handler(const CommandEntry& entry) const { return handlers_[index_of(entry)]; }

 private:
  static std::size_t index_of(const CommandEntry& entry) {
    return static_cast<std::size_t>(&entry - command_table().data());
  }

  std::array<std::any, kCommandCount> handlers_;
};

// What the table's entries run: the arguments of `kCommand` read once into its record.
template <const auto& kCommand>
void run_with_record(CommandContext& context, const Arguments& arguments, const std::any& handler) {
  using Args = typename std::remove_cvref_t<decltype(kCommand)>::Args;
  auto record = kCommand.read(arguments);
  if (!record.ok()) {
    context.reply_error(std::move(record.error()));
    return;
  }
  const auto* typed = std::any_cast<CommandHandler<Args>>(&handler);
  if (!typed) {
    context.reply_error(not_available_text(kCommand.name));
    return;
  }
  (*typed)(context, record.value());
}

// True when the name is one of the 32 (the call has been answered or its task will answer it).
bool dispatch_command(App& app, const CommandRegistry& registry, platform::CommandCall& call);

}  // namespace tarvix
