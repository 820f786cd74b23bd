#include "framework/record_read.h"

#include <cmath>
#include <limits>

#include "framework/json_read.h"

namespace lq::fields {

namespace {

// nullptr for a missing or null field.
const json* field(const json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

Status at_key(const std::string& reason, const char* key) { return Err(reason + " at `" + key + "`"); }

}  // namespace

Status expect_object(const json& value) {
  if (!value.is_object()) return Err(args::invalid_type(value, "a map"));
  return ok_status();
}

Status read(const json& record, const char* key, bool& out) {
  const json* v = field(record, key);
  if (!v) return ok_status();
  auto b = args::as_bool(*v);
  if (!b) return at_key(b.error(), key);
  out = *b;
  return ok_status();
}

Status read(const json& record, const char* key, double& out) {
  const json* v = field(record, key);
  if (!v) return ok_status();
  if (!v->is_number() || !std::isfinite(v->get<double>())) return at_key(args::invalid_type(*v, "a number"), key);
  out = v->get<double>();
  return ok_status();
}

Status read(const json& record, const char* key, int& out) {
  double d = out;
  if (auto s = read(record, key, d); !s) return s;
  if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
    return at_key("invalid value: " + record.at(key).dump() + ", expected an i32", key);
  }
  out = static_cast<int>(std::lround(d));
  return ok_status();
}

Status read(const json& record, const char* key, std::string& out) {
  const json* v = field(record, key);
  if (!v) return ok_status();
  auto t = args::as_text(*v);
  if (!t) return at_key(t.error(), key);
  out = std::move(t).value();
  return ok_status();
}

Status read(const json& record, const char* key, std::optional<int>& out) {
  if (!field(record, key)) return ok_status();
  int value = 0;
  if (auto s = read(record, key, value); !s) return s;
  out = value;
  return ok_status();
}

Status read(const json& record, const char* key, std::optional<std::string>& out) {
  if (!field(record, key)) return ok_status();
  std::string value;
  if (auto s = read(record, key, value); !s) return s;
  out = std::move(value);
  return ok_status();
}

Status read(const json& record, const char* key, std::vector<std::string>& out) {
  const json* v = field(record, key);
  if (!v) return ok_status();
  auto list = args::as_text_list(*v);
  if (!list) return at_key(list.error(), key);
  out = std::move(list).value();
  return ok_status();
}

Status require(const json& record, const char* key) {
  if (!field(record, key)) return Err(std::string("missing field `") + key + "`");
  return ok_status();
}

Status first_error(std::initializer_list<Status> results) {
  for (const Status& s : results) {
    if (!s) return s;
  }
  return ok_status();
}

}  // namespace lq::fields
