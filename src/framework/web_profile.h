// The one persistent web profile every window shares.
#pragma once

#include <string>

#include "framework/result.h"

class QWebEngineProfile;

namespace lq {

class DocumentSchemeHandler;

// Creates the profile under the program's name. Its storage (localStorage,
// IndexedDB) lives in <application data>/<name>, created private to the user,
// so it survives restarts; downloads are saved into the Downloads folder.
// Instances on different data folders run side by side, and the engine locks
// its storage, so each folder has its own: `folder_key` (the data folder's
// real path) names it, and an empty key is the default folder's storage,
// which keeps the place it always had.
Status open_app_profile(const std::string& name, const std::string& folder_key);
// The profile opened above.
QWebEngineProfile* app_profile();
void install_document_handler(DocumentSchemeHandler* handler);
// Releases the profile at exit, after every page that used it.
void release_app_profile();

}  // namespace lq
