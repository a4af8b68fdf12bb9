#include "lib/dispatch.h"
#include "config/identity_values.h"

#include <exception>

namespace tarvix {

CommandContext::CommandContext(App& app_, const CommandEntry& entry_, platform::Bytes body_,
                               std::shared_ptr<platform::Responder> responder)
    : app(app_), entry(entry_), body(std::move(body_)), responder_(std::move(responder)) {}

void CommandContext::reply(const Json& value) { responder_->reply_json(to_json_text(value)); }
void CommandContext::reply_json_text(std::string text) { responder_->reply_json(std::move(text)); }
void CommandContext::reply_bytes(platform::Bytes bytes) { responder_->reply_bytes(std::move(bytes)); }
void CommandContext::reply_error(std::string text) { responder_->reply_error(std::move(text)); }

std::string not_available_text(std::string_view command) {
  // Pages read this reply, people rarely do, hence English.
  return "command `" + std::string(command) + "` is not available in this version of " +
         std::string(config::generated::kProductName);
}

namespace {

// Nothing a handler throws may leave the dispatcher: on the main thread it would end the
// program, on a worker it would leave the page waiting. It becomes the error reply instead.
void run_command(const CommandRegistry& registry, CommandContext& context, const Arguments& arguments) {
  try {
    context.entry.run(context, arguments, registry.handler(context.entry));
  } catch (const std::exception& failure) {
    context.reply_error(failure.what());
  }
}

}  // namespace

bool dispatch_command(App& app, const CommandRegistry& registry, platform::CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;

  Json object = Json::object();
  platform::Bytes body;
  if (entry->raw_body) {
    body = std::move(call.body);
  } else if (!call.body.empty()) {
    auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(call.body.data()), call.body.size()));
    if (!parsed || !(parsed->is_object() || parsed->is_null())) {
      call.responder->reply_error("invalid args for command `" + call.name + "`: the arguments are not a JSON object");
      return true;
    }
    if (parsed->is_object()) object = std::move(*parsed);
  }

  auto context = std::make_shared<CommandContext>(app, *entry, std::move(body), call.responder);
  Arguments arguments(entry->name, std::move(object));
  if (entry->runs == Runs::Main) {
    run_command(registry, *context, arguments);
    return true;
  }
  // A task: nobody waits for it; it replies once when done.
  app.pools.workers.submit([&registry, context, arguments = std::move(arguments)] {
    run_command(registry, *context, arguments);
  });
  return true;
}

}  // namespace tarvix
