#include "framework/http_request_headers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace lq {

namespace {

constexpr std::array<std::string_view, 21> kForbiddenNames = {
    "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
    "connection",     "content-length",  "cookie",                         "cookie2",
    "date",           "dnt",             "expect",                         "host",
    "keep-alive",     "origin",          "referer",                        "set-cookie",
    "te",             "trailer",         "transfer-encoding",              "upgrade",
    "via"};
constexpr std::array<std::string_view, 2> kForbiddenPrefixes = {"proxy-", "sec-"};
constexpr std::array<std::string_view, 3> kMethodOverrides = {"x-http-method", "x-http-method-override",
                                                              "x-method-override"};
constexpr std::array<std::string_view, 3> kForbiddenMethods = {"connect", "trace", "track"};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_header_value(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string_view trim_http_space(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// An override header names one or more methods, comma-separated.
bool names_forbidden_method(std::string_view value) {
  for (;;) {
    const auto comma = value.find(',');
    if (contains(kForbiddenMethods, lower(trim_http_space(value.substr(0, comma))))) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool is_forbidden(const std::string& name, const std::string& value) {
  const std::string n = lower(name);
  return contains(kForbiddenNames, n) ||
         std::any_of(kForbiddenPrefixes.begin(), kForbiddenPrefixes.end(),
                     [&](std::string_view p) { return n.rfind(p, 0) == 0; }) ||
         (contains(kMethodOverrides, n) && names_forbidden_method(value));
}

}  // namespace

Status check_request_method(const std::string& method) {
  if (!is_token(method)) return Err("invalid method " + json(method).dump());
  if (contains(kForbiddenMethods, lower(method))) return Err("the method " + method + " may not be used");
  return ok_status();
}

Result<HeaderList> read_request_headers(const json& headers) {
  const std::string form = "headers must be a list of [name, value] texts";
  if (!headers.is_array()) return Err(form);
  HeaderList out;
  for (const auto& h : headers) {
    if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) return Err(form);
    std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
    if (!is_token(name)) return Err("invalid header name " + json(name).dump());
    if (!is_header_value(value)) return Err("the value of the header " + name + " holds a line break");
    if (is_forbidden(name, value)) return Err("the header " + name + " may not be set by a page");
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace lq
