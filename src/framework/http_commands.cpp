#include "framework/http_commands.h"

#include <memory>

#include "framework/http_client.h"

namespace lq {

void register_http_commands(CommandTable& table, HttpScope scope) {
  auto client = std::make_shared<HttpClient>(std::move(scope));
  table.add(
      "plugin:http|fetch", Runs::main_thread,
      [client](const CallContext& caller, const std::string& method, const std::string& url, const json& headers,
               const std::optional<std::string>& body) { return client->prepare(caller.window, method, url, headers, body); },
      Caller{}, Text{"method"}, Text{"url"}, AnyJson{"headers"}, OptText{"body"});
  table.add(
      "plugin:http|fetch_send", Runs::main_thread,
      [client](const CallContext& caller, std::uint64_t rid) { return client->send(caller.window, rid); }, Caller{},
      U64{"rid"});
  table.add(
      "plugin:http|fetch_read_body", Runs::main_thread,
      [client](const CallContext& caller, std::uint64_t rid, std::uint64_t bytes) {
        return client->acknowledge(caller.window, rid, bytes);
      },
      Caller{}, U64{"rid"}, U64{"bytes"});
  table.add(
      "plugin:http|fetch_cancel", Runs::main_thread,
      [client](const CallContext& caller, std::uint64_t rid) { return client->cancel(caller.window, rid); }, Caller{},
      U64{"rid"});
}

}  // namespace lq
