#include "shell/app_context.h"

#include <optional>

namespace lq {

namespace {
std::optional<AppContext>& slot() {
  static std::optional<AppContext> context;
  return context;
}
}  // namespace

void set_app_context(AppContext context) { slot() = std::move(context); }
const AppContext& app_context() { return *slot(); }

}  // namespace lq
