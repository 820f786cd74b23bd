// One running instance per data folder: a later launch hands itself to the
// running one over a local socket in that folder, which only its user can
// reach. Both the lock and the socket live in the data folder, so launches
// with different runtime folders (one from the desktop, one through su, ssh
// or cron) still find each other.
#pragma once

#include <QString>
#include <functional>

#include "framework/result.h"

namespace lq {

// The hand-over socket's address for the data folder (its real path): in the
// folder, reached through a descriptor of it when the path is too long for a
// socket address.
QString instance_socket_path(const QString& data_folder);

enum class Launch {
  first,        // this process is the instance and now listens for later launches
  handed_over,  // a running instance took the launch; this process should end
};

// Decides under a lock file in the data folder (made when missing), so launches at the same moment
// never both become the instance: one that answers takes the launch; a socket
// that nothing answers on is a leftover of an ended instance and is replaced.
// Each later launch calls on_second_instance on the event loop. Fails when the
// socket cannot be listened on; the process must not then go on as a second
// instance.
Result<Launch> claim_single_instance(const QString& data_folder, std::function<void()> on_second_instance);

}  // namespace lq
