// Command dispatch: every call from a page arrives here on the main thread, is checked against
// the caller's origin, matched against the 32 commands, and answered at once or by a task.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/arguments.h"
#include "lib/command_table.h"
#include "lib/json.h"
#include "platform/ipc.h"

namespace tarvix {

class CommandContext {
 public:
  CommandContext(App& app, const CommandEntry& entry, Arguments args, platform::Bytes body,
                 std::shared_ptr<platform::Responder> responder);

  App& app;
  const CommandEntry& entry;
  const Arguments args;
  platform::Bytes body;  // the raw body of the commands that take one

  void reply(const Json& value);
  // A reply already written as JSON text (when its key order matters).
  void reply_json_text(std::string text);
  void reply_null() { reply(Json()); }
  void reply_bytes(platform::Bytes bytes);
  void reply_error(std::string text);

 private:
  std::shared_ptr<platform::Responder> responder_;
};

using CommandHandler = std::function<void(CommandContext&)>;

// The work behind each command, registered by the modules that own it.
class CommandRegistry {
 public:
  // `name` must be one of the 32 commands.
  void set(std::string_view name, CommandHandler handler);
  const CommandHandler* find(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// True when the name is one of the 32 (the call has been answered or its task will answer it).
bool dispatch_command(App& app, const CommandRegistry& registry, platform::CommandCall& call);

// The text of a call to a command whose work is not in this build.
std::string not_available_text(std::string_view command);

}  // namespace tarvix
