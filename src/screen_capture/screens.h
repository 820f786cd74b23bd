// The machine's screens as the captures see them: enumerated afresh for
// every command, each grabbed whole at its full pixel size.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq {

struct ScreenInfo {
  std::uint64_t index = 0;
  std::string name;
  std::uint32_t width = 0, height = 0;
};
void to_json(json& j, const ScreenInfo& s);

// One enumeration of the screens; an index names a screen only within it.
class ScreenList {
 public:
  virtual ~ScreenList() = default;
  virtual std::size_t count() const = 0;
  virtual std::optional<std::string> name(std::size_t index) const = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> size(std::size_t index) const = 0;
  virtual Result<QImage> grab(std::size_t index) const = 0;
};

// The screens Qt reports, in its order.
Result<std::unique_ptr<ScreenList>> enumerate_screens();

}  // namespace lq
