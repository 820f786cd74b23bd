#include "workspace/file_registry.h"

namespace lq {

Guarded<CreatedFiles>& workspace_file_registry() {
  static Guarded<CreatedFiles> registry;
  return registry;
}

}  // namespace lq
