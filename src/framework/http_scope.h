// The addresses the HTTP facility may reach: exactly the listed origins. An
// address matches an origin when scheme, host (case-folded) and port (the
// scheme's default when none is written) are equal and it carries no user
// info. Every redirect hop is checked again by the same rule.
#pragma once

#include <QUrl>
#include <string>
#include <vector>

#include "framework/result.h"

namespace lq {

struct HttpScope {
  std::vector<std::string> origins;  // "https://api.venice.ai", "http://127.0.0.1:4010"
};

Status check_http_address(const HttpScope& scope, const QUrl& url);

}  // namespace lq
