// Answers the web views' requests for the program's own pages from the embedded asset table,
// with the content type of the file and, on HTML pages, the content security policy.
#pragma once

#include <string>

#include "config/app_context.h"
#include "platform/ipc.h"

namespace tarvix::shell {

platform::PageResponse serve_page(const config::AppContext& context, const std::string& path);

}  // namespace tarvix::shell
