// Every JSON the native side reads or writes keeps its keys in field order.
#pragma once

#include <nlohmann/json.hpp>

namespace lq {
using json = nlohmann::ordered_json;
}
