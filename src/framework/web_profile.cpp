#include "framework/web_profile.h"

#include <QDir>
#include <QStandardPaths>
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
