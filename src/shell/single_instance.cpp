#include "shell/single_instance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace lq {

QString instance_socket_path(const QString& data_dir) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QByteArray key = QCryptographicHash::hash(data_dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return dir + QStringLiteral("/lumaro-quarn-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(key));
}

bool hand_over_to_running_instance(const QString& socket_path) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(1000)) return false;
  // The launch's arguments are not used by the running instance.
  socket.write("activate\n");
  socket.waitForBytesWritten(1000);
  socket.waitForReadyRead(2000);
  return true;
}

bool listen_for_second_instances(const QString& socket_path, std::function<void()> on_second_instance) {
  auto* server = new QLocalServer(qApp);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(socket_path)) {
    // A socket left by an instance that crashed: nobody answered on it.
    QLocalServer::removeServer(socket_path);
    if (!server->listen(socket_path)) return false;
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
  return true;
}

}  // namespace lq
