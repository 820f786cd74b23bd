// The application handle that command bodies and handlers share.
#pragma once

#include "app_definition/application_definition.h"
#include "shell/service_config.h"

namespace lq {

struct AppContext {
  ApplicationDefinition definition;
  ServiceConfig services;  // the overrides of this run, read once at start-up
};

// Set once by start-up before the event loop runs.
void set_app_context(AppContext context);
const AppContext& app_context();

}  // namespace lq
