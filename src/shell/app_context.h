// The application handle that command bodies and handlers share.
#pragma once

#include "app_definition/application_definition.h"

namespace lq {

struct AppContext {
  ApplicationDefinition definition;
};

// Set once by start-up before the event loop runs.
void set_app_context(AppContext context);
const AppContext& app_context();

}  // namespace lq
