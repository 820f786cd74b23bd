#include "data_folder/secret_commands.h"

#include "data_folder/key_protection.h"

namespace lq {

void register_secret_commands(CommandTable& table) {
  table.add("protect_secret", Runs::worker,
            [](std::string value) { return keys::user_key_protection().protect(value); }, Text{"value"});
  table.add("unprotect_secret", Runs::worker,
            [](std::string value) { return keys::user_key_protection().unprotect(value); }, Text{"value"});
}

}  // namespace lq
