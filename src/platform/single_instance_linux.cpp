#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>

#include "platform/child_process.h"
#include "platform/descriptor.h"
#include "platform/single_instance.h"

namespace lq {

namespace {

constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 5000;

// Held while one launch decides; released when this process ends.
Result<Fd> take_lock(const QString& data_folder) {
  const QByteArray path = (data_folder + QStringLiteral("/.instance.lock")).toLocal8Bit();
  Fd lock(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return Err("could not open " + path.toStdString() + ": " + system_error_text(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Err("could not lock " + path.toStdString() + ": " + system_error_text(errno));
  }
  return lock;
}

enum class Peer { answered, none, unclear };

// The launch's arguments are not used by the running instance.
Peer hand_over(const QString& socket_path) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(kConnectMs)) {
    const auto error = socket.error();
    if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) return Peer::none;
    return Peer::unclear;
  }
  socket.write("activate\n");
  socket.waitForBytesWritten(kAnswerMs);
  socket.waitForReadyRead(kAnswerMs);
  return Peer::answered;
}

Status listen(const QString& socket_path, std::function<void()> on_second_instance) {
  auto* server = new QLocalServer(qApp);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(socket_path)) {
    const std::string error = server->errorString().toStdString();
    delete server;
    return Err("could not listen for later launches on " + socket_path.toStdString() + ": " + error);
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server, on_second_instance] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, on_second_instance] {
        peer->readAll();
        peer->write("ok\n");
        peer->flush();
        peer->disconnectFromServer();
        on_second_instance();
      });
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
  return ok_status();
}

}  // namespace

QString instance_socket_path(const QString& data_folder) {
  const QString direct = data_folder + QStringLiteral("/.instance.sock");
  if (static_cast<std::size_t>(direct.toLocal8Bit().size()) < sizeof(sockaddr_un::sun_path)) return direct;
  // A socket's address holds at most 107 bytes: a deeper folder is reached
  // through this process's own descriptor of it, held for its whole life.
  static const int folder = ::open(data_folder.toLocal8Bit().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return QStringLiteral("/proc/self/fd/%1/.instance.sock").arg(folder);
}

Result<Launch> claim_single_instance(const QString& data_folder, std::function<void()> on_second_instance) {
  auto lock = take_lock(data_folder);
  if (!lock) return Err(lock.error());
  const QString socket_path = instance_socket_path(data_folder);
  switch (hand_over(socket_path)) {
    case Peer::answered:
      return Launch::handed_over;
    case Peer::none:
      QLocalServer::removeServer(socket_path);  // nothing answers on it: a leftover
      break;
    case Peer::unclear:
      break;  // an instance may be there but slow: its socket stays, and listening fails
  }
  if (auto listening = listen(socket_path, std::move(on_second_instance)); !listening) return Err(listening.error());
  return Launch::first;
}

}  // namespace lq
