// The command framework every feature declares and answers its page commands with: a command's
// name, where it runs and the record its arguments are read into (`Command<Args>`), the context a
// handler answers through, and the registry of handlers, keyed by the command's name. Matching is
// exact (case-sensitive, whole name): no aliases, no prefixes. The list of all commands and their
// dispatch sit at the top of the program (lib/command_table.h, lib/dispatch.h).
//
// A handler is written against its record (`void f(CommandContext&, const SwitchModeArgs&)`) and
// registered by its module with `registry.set(commands::switch_mode, ...)`.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/app.h"
#include "base/arguments.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/ipc.h"

namespace tarvix {

class CommandContext;

enum class Runs {
  Main,  // answered on the main thread before dispatch returns
  Task,  // an asynchronous task on the worker pool
};

// The record of a command without arguments (any members are ignored).
struct NoArgs {};

// Reads the members in the record's order; the first failure is the whole reply text.
template <typename Args>
using ArgumentReader = Result<Args, std::string> (*)(const Arguments&);

Result<NoArgs, std::string> read_no_args(const Arguments& arguments);

// The record of a command that takes one member.
template <typename Args, typename T>
Result<Args, std::string> record_of(Result<T, std::string> member) {
  if (!member) return fail(std::move(member.error()));
  return Args{std::move(member).value()};
}

template <typename A>
struct Command {
  using Args = A;
  std::string_view name;
  Runs runs;
  bool raw_body;  // takes the whole PDF as the raw request body
  ArgumentReader<A> read;
};

// A command as dispatch sees it, whatever its record.
struct CommandEntry {
  std::string_view name;
  Runs runs;
  bool raw_body;
  // Reads the arguments into the command's record, then hands it to `handler` (the registered
  // handler of this command, or empty). A reading failure, or no handler, is the error reply.
  void (*run)(CommandContext& context, const Arguments& arguments, const std::any& handler);
};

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

// The handlers, one per command, registered by the modules that own them.
class CommandRegistry {
 public:
  template <typename Args>
  void set(const Command<Args>& command, std::type_identity_t<CommandHandler<Args>> handler) {
    handlers_[std::string(command.name)] = std::move(handler);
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
    const auto found = handlers_.find(command.name);
    return found == handlers_.end() ? nullptr : std::any_cast<CommandHandler<Args>>(&found->second);
  }

  // The handler of `entry`, as its `run` expects it; empty when none is registered.
  const std::any& handler(const CommandEntry& entry) const;

 private:
  std::map<std::string, std::any, std::less<>> handlers_;
};

// What a command's entry runs: the arguments of `kCommand` read once into its record.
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

}  // namespace tarvix
