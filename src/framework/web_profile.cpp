#include "framework/web_profile.h"

#include <QDir>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "framework/document_scheme.h"

namespace lq {

namespace {
QWebEngineProfile* profile = nullptr;
}

QWebEngineProfile* app_profile() {
  if (!profile) profile = [] {
    auto* p = new QWebEngineProfile(QStringLiteral("lumaro-quarn"));
    const QString root =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/lumaro-quarn");
    QDir().mkpath(root);
    p->setPersistentStoragePath(root + QStringLiteral("/web-profile"));
    p->setCachePath(root + QStringLiteral("/web-cache"));
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Downloads go to the user's Downloads folder under the name the page
    // suggests; the engine picks a free name when that one is taken.
    QObject::connect(p, &QWebEngineProfile::downloadRequested, p, [](QWebEngineDownloadRequest* download) {
      const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
      QDir().mkpath(folder);
      download->setDownloadDirectory(folder);
      download->accept();
    });
    return p;
  }();
  return profile;
}

void release_app_profile() {
  delete profile;
  profile = nullptr;
}

void install_document_handler(DocumentSchemeHandler* handler) {
  app_profile()->installUrlSchemeHandler(kDocumentScheme, handler);
}

}  // namespace lq
