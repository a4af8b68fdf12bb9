#include "lib/dispatch.h"
#include "lib/internal_texts.h"

#include <cassert>
#include <exception>

namespace tarvix {

CommandContext::CommandContext(App& app_, const CommandEntry& entry_, Arguments args_, platform::Bytes body_,
                               std::shared_ptr<platform::Responder> responder)
    : app(app_), entry(entry_), args(std::move(args_)), body(std::move(body_)), responder_(std::move(responder)) {}

void CommandContext::reply(const Json& value) { responder_->reply_json(to_json_text(value)); }
void CommandContext::reply_json_text(std::string text) { responder_->reply_json(std::move(text)); }
void CommandContext::reply_bytes(platform::Bytes bytes) { responder_->reply_bytes(std::move(bytes)); }
void CommandContext::reply_error(std::string text) { responder_->reply_error(std::move(text)); }

void CommandRegistry::set(std::string_view name, CommandHandler handler) {
  assert(find_command(name) != nullptr);
  handlers_[std::string(name)] = std::move(handler);
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string not_available_text(std::string_view command) {
  return texts::command_not_available_text(command);
}

namespace {

void run_command(const CommandRegistry& registry, CommandContext& context) {
  if (auto error = context.entry.check(context.args)) {
    context.reply_error(*error);
    return;
  }
  const CommandHandler* handler = registry.find(context.entry.name);
  if (!handler) {
    context.reply_error(not_available_text(context.entry.name));
    return;
  }
  (*handler)(context);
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

  auto context = std::make_shared<CommandContext>(app, *entry, Arguments(entry->name, std::move(object)),
                                                  std::move(body), call.responder);
  if (entry->runs == Runs::Main) {
    run_command(registry, *context);
    return true;
  }
  // A task: nobody waits for it; it replies once when done.
  app.pools.workers.submit([&registry, context] {
    try {
      run_command(registry, *context);
    } catch (const std::exception& failure) {
      context->reply_error(failure.what());
    }
  });
  return true;
}

}  // namespace tarvix
