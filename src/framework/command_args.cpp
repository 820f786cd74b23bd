#include "framework/command_args.h"

namespace lq::args {

std::string arg_error(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string missing_key(const std::string& command, const std::string& key) {
  return arg_error(command, key, "command " + command + " missing required key " + key);
}

std::string bytes_payload(const std::string& command, const std::string& key) {
  return arg_error(command, key,
                   "command " + command + " expected a value for key " + key +
                       " but the IPC call used a bytes payload");
}

const json* find(const CommandCall& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace lq::args

namespace lq {

Result<std::optional<std::string>> read_arg(const CommandCall& call, const OptText& spec) {
  if (call.bytes_payload) return Err(args::bytes_payload(call.name, spec.key));
  const json* v = args::find(call, spec.key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto text = args::as_text(*v);
  if (!text) return Err(args::arg_error(call.name, spec.key, text.error()));
  return std::optional<std::string>(std::move(text).value());
}

Result<CallContext> read_arg(const CommandCall& call, const Caller&) { return call.context; }

}  // namespace lq
