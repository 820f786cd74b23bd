#include "app_definition/update_settings.h"

namespace lq {

#ifndef LQ_UPDATE_ENDPOINT
#define LQ_UPDATE_ENDPOINT "https://updates.lumaroquarn.app/latest.json"
#endif
#ifndef LQ_UPDATE_PUBKEY
// minisign public key 225FB1743F3E6E1E
#define LQ_UPDATE_PUBKEY \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjI1RkIxNzQzRjNFNkUxRQpSV1FlYmo0L2RMRm" \
  "ZJa3VjbnZZTmJzQ3Z1eXE3V0RlbDlpelJYMk9mekNodjV1cXEwRnZyKy9DTwo="
#endif

UpdateSettings update_settings() { return {LQ_UPDATE_ENDPOINT, LQ_UPDATE_PUBKEY}; }

}  // namespace lq
