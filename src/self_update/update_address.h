// Which addresses the updater fetches from: https only, and plain http to this
// machine only while a loopback update host stands in (the start-up override).
#pragma once

#include <string>

#include "framework/result.h"

namespace lq {

// An http or https address whose host is "localhost" or a loopback address.
bool is_loopback_address(const std::string& url);

Status check_update_address(const std::string& url, bool allow_loopback_http);

}  // namespace lq
