// The HTTP facility on the command table: plugin:http|fetch {method, url,
// headers, body} → request id, fetch_send {rid}, fetch_read_body {rid, bytes}
// (the page has taken that much more of the body), fetch_cancel {rid}. The
// body arrives as events (see http_client.h), and one cancel ends a request
// whether its head has come or not.
#pragma once

#include "framework/command_dispatcher.h"
#include "framework/http_scope.h"

namespace lq {

void register_http_commands(CommandTable& table, HttpScope scope);

}  // namespace lq
