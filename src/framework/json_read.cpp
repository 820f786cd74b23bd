#include "framework/json_read.h"

#include <limits>

namespace lq::args {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "string " + json(v.get<std::string>()).dump();
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::null: return "null";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unit value";
  }
}

std::string invalid_type(const json& v, const std::string& expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

Result<std::string> as_text(const json& v) {
  if (!v.is_string()) return Err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::uint64_t> as_u64(const json& v, const char* expected) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    return Err("invalid value: integer `" + v.dump() + "`, expected " + expected);
  }
  return Err(invalid_type(v, expected));
}

Result<std::uint32_t> as_u32(const json& v) {
  auto wide = as_u64(v, "u32");
  if (!wide) return Err(wide.error());
  if (*wide > std::numeric_limits<std::uint32_t>::max()) {
    return Err("invalid value: integer `" + v.dump() + "`, expected u32");
  }
  return static_cast<std::uint32_t>(*wide);
}

Result<bool> as_bool(const json& v) {
  if (!v.is_boolean()) return Err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::vector<std::string>> as_text_list(const json& v) {
  if (!v.is_array()) return Err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto text = as_text(item);
    if (!text) return Err(text.error());
    out.push_back(std::move(text).value());
  }
  return out;
}

}  // namespace lq::args
