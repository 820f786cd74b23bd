// One running instance per user and data folder: a later launch hands itself
// to the running one over a local socket that only this user can reach.
#pragma once

#include <QString>
#include <functional>

#include "framework/result.h"

namespace lq {

// The socket's path in the given folder (the user's runtime folder), keyed by
// the program's name and a text such as its data folder's real path.
QString instance_socket_path(const QString& folder, const QString& program, const QString& key);

enum class Launch {
  first,        // this process is the instance and now listens for later launches
  handed_over,  // a running instance took the launch; this process should end
};

// Decides under a lock file beside the socket, so launches at the same moment
// never both become the instance: one that answers takes the launch; a socket
// that nothing answers on is a leftover of an ended instance and is replaced.
// Each later launch calls on_second_instance on the event loop. Fails when the
// socket cannot be listened on; the process must not then go on as a second
// instance.
Result<Launch> claim_single_instance(const QString& socket_path, std::function<void()> on_second_instance);

}  // namespace lq
