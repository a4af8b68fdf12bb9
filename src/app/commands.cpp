/*
 * The out-of-line parts of the command framework: the context's reply methods, each forwarding to
 * the shared responder, the not-available text, and the registry lookup whose result dispatch
 * hands to an entry's `run`.
 */
#include "app/commands.h"

#include "config/identity_values.h"

namespace tarvix {

// Ignores every member, so reading never fails.
Result<NoArgs, std::string> read_no_args(const Arguments&) { return NoArgs{}; }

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

const std::any& CommandRegistry::handler(const CommandEntry& entry) const {
  // The caller gets a reference, so absence is a static empty any; run_with_record turns that into
  // the not-available reply.
  static const std::any kNone;
  const auto found = handlers_.find(entry.name);
  return found == handlers_.end() ? kNone : found->second;
}

}  // namespace tarvix
