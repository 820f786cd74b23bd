// One GET of the updater, run to its end on the calling thread (which needs
// no event loop of its own), under a size bound and time limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/result.h"

namespace lq {

struct HttpLimits {
  std::chrono::milliseconds idle{60000};           // no byte for this long ends the request
  std::optional<std::chrono::milliseconds> total;  // from connecting until the last byte
  std::uint64_t max_bytes = 0;                     // body bytes of a success
  bool allow_loopback_http = false;                // see update_address.h
};

struct HttpHead {
  int status = 0;
  std::string reason;  // "Not Found"
  bool success() const { return status >= 200 && status < 300; }
};

// Receives the body of a success as it arrives; an error ends the request.
using BodySink = std::function<Status(const char* data, std::size_t size)>;

inline constexpr const char* kRequestTimedOut = "the request timed out";

// Fails with the network's text, kRequestTimedOut, "the response is larger
// than N bytes", the sink's error, or the address check's (for the address and
// every redirect). A status that is not a success is an
// answer, its body dropped.
Result<HttpHead> http_get(const std::string& url, const std::string& accept, const HttpLimits& limits,
                          const BodySink& sink);

}  // namespace lq
