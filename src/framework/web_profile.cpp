#include "framework/web_profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "framework/document_scheme.h"
#include "framework/download_name.h"
#include "framework/fs_files.h"

namespace lq {

namespace {
QWebEngineProfile* profile = nullptr;
}

Status open_app_profile(const std::string& name, const std::string& folder_key) {
  const std::string root =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/" + name;
  const std::string suffix =
      folder_key.empty() ? std::string()
                         : "-" + QCryptographicHash::hash(QByteArray::fromStdString(folder_key), QCryptographicHash::Sha256)
                                     .toHex()
                                     .left(16)
                                     .toStdString();
  const std::string storage = root + "/web-profile" + suffix, cache = root + "/web-cache" + suffix;
  for (const std::string& dir : {storage, cache}) {
    if (auto made = fs::make_dirs(dir); !made) return made;
  }
  profile = new QWebEngineProfile(QString::fromStdString(name));
  profile->setPersistentStoragePath(QString::fromStdString(storage));
  profile->setCachePath(QString::fromStdString(cache));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  // Downloads go to the user's Downloads folder under the name the page
  // suggests; the engine picks a free name when that one is taken, and so do
  // we when the suggestion had to be cleaned.
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(folder);
    download->setDownloadDirectory(folder);
    const QString suggested = download->downloadFileName();
    if (const QString clean = clean_download_name(suggested); clean != suggested) {
      download->setDownloadFileName(free_download_name(folder, clean));
    }
    download->accept();
  });
  return ok_status();
}

QWebEngineProfile* app_profile() { return profile; }

void release_app_profile() {
  delete profile;
  profile = nullptr;
}

void install_document_handler(DocumentSchemeHandler* handler) {
  app_profile()->installUrlSchemeHandler(kDocumentScheme, handler);
}

}  // namespace lq
