// The request headers a page may give the HTTP facility: the same rules a
// browser applies to fetch. Names that steer the connection or the virtual
// host (Host, Content-Length, Transfer-Encoding, Connection, …), the Proxy- and
// Sec- families and method overrides to a forbidden method are refused, so the
// allow-list fixes the host a request reaches and not only the peer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A method name that is a token and not one fetch forbids (CONNECT, TRACE, TRACK).
Status check_request_method(const std::string& method);

// headers: [[name, value], …] of texts. Fails on the first header that is
// malformed or forbidden, naming it.
Result<HeaderList> read_request_headers(const json& headers);

}  // namespace lq
