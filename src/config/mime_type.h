// The content type under which an embedded asset is served, chosen from its file name.
// Text types carry their character set, since every text asset of the pages is UTF-8.
#pragma once

#include <string_view>

namespace tarvix::config {

// By extension, ignoring ASCII case; the extension-less VERSION and
// LICENSE files are plain text; anything unknown is application/octet-stream.
std::string_view mime_type_for(std::string_view path);

}  // namespace tarvix::config
