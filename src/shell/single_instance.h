// One running instance per user and data folder: a later launch hands itself
// to the running one over a local socket that only this user can reach.
#pragma once

#include <QString>
#include <functional>

namespace lq {

// The socket's path: in the user's runtime folder, keyed by the data folder.
QString instance_socket_path(const QString& data_dir);

// True when a running instance took the launch (the caller then exits 0).
bool hand_over_to_running_instance(const QString& socket_path);

// Listens for later launches; each one calls on_second_instance on the event loop.
bool listen_for_second_instances(const QString& socket_path, std::function<void()> on_second_instance);

}  // namespace lq
