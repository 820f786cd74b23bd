// Argument readers of the command dispatcher: each reads one key of the call's
// argument object as one kind, with the dispatcher's own error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace lq {

// The caller of a command; bodies that need it take it through the Caller spec.
struct CallContext {
  std::string window;  // label of the calling window
};

// One incoming call as the bridge hands it over.
struct CommandCall {
  std::string name;
  json args = json::object();  // anything but an object reads as an object without keys
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
  CallContext context;
};

namespace args {

// The full error text for a key of a command.
std::string arg_error(const std::string& command, const std::string& key, const std::string& reason);
std::string missing_key(const std::string& command, const std::string& key);
std::string bytes_payload(const std::string& command, const std::string& key);

// Finds the key's value: nullptr when missing (or when the call carried no object).
const json* find(const CommandCall& call, const char* key);

}  // namespace args

// Argument specs, listed in declared order when a command is added to the table.
struct Text {
  const char* key;
  using type = std::string;
  Result<type> read(const json& v) const { return args::as_text(v); }
};
struct Index {
  const char* key;
  using type = std::uint64_t;
  Result<type> read(const json& v) const { return args::as_u64(v, "usize"); }
};
struct U32 {
  const char* key;
  using type = std::uint32_t;
  Result<type> read(const json& v) const { return args::as_u32(v); }
};
struct U64 {
  const char* key;
  using type = std::uint64_t;
  Result<type> read(const json& v) const { return args::as_u64(v); }
};
struct Bool {
  const char* key;
  using type = bool;
  Result<type> read(const json& v) const { return args::as_bool(v); }
};
struct TextList {
  const char* key;
  using type = std::vector<std::string>;
  Result<type> read(const json& v) const { return args::as_text_list(v); }
};
struct AnyJson {
  const char* key;
  using type = json;
  Result<type> read(const json& v) const { return v; }
};
// A record passed in; R provides `static Result<R> from_arg(const json&)`.
template <class R>
struct Record {
  const char* key;
  using type = R;
  Result<type> read(const json& v) const { return R::from_arg(v); }
};
// JSON null or a missing key means absent.
struct OptText {
  const char* key;
  using type = std::optional<std::string>;
};
// No JSON key: the calling window.
struct Caller {
  using type = CallContext;
};

template <class Spec>
Result<typename Spec::type> read_arg(const CommandCall& call, const Spec& spec) {
  if (call.bytes_payload) return Err(args::bytes_payload(call.name, spec.key));
  const json* v = args::find(call, spec.key);
  if (!v) return Err(args::missing_key(call.name, spec.key));
  auto r = spec.read(*v);
  if (!r) return Err(args::arg_error(call.name, spec.key, r.error()));
  return std::move(r).value();
}

Result<std::optional<std::string>> read_arg(const CommandCall& call, const OptText& spec);
Result<CallContext> read_arg(const CommandCall& call, const Caller& spec);

}  // namespace lq
