#include "lib/dispatch.h"

#include "lib/command_table.h"

#include <exception>

namespace tarvix {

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
