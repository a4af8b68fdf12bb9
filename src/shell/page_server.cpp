/*
 * Serves a request path from the context's asset table. The empty path and the root both map to
 * the index page. A missing table or asset gives a plain-text 404 that names the path. A found
 * asset gets its MIME type and a nosniff header, and HTML pages also get the content security
 * policy for that path.
 */
#include "shell/page_server.h"

#include "config/asset_table.h"
#include "config/mime_type.h"

namespace tarvix::shell {

namespace {

bool is_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

platform::PageResponse serve_page(const config::AppContext& context, const std::string& request_path) {
  platform::PageResponse response;
  std::string path = request_path.empty() || request_path == "/" ? "/index.html" : request_path;
  auto bytes = context.assets ? context.assets->get(path) : std::nullopt;
  if (!bytes) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    const std::string text = "not found: " + path;
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.content_type = std::string(config::mime_type_for(path));
  response.body = std::move(*bytes);
  if (is_html(path)) {
    response.headers.emplace_back("Content-Security-Policy", config::page_content_security_policy(context, path));
  }
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace tarvix::shell
