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
Status open_app_profile(const std::string& name);
// The profile opened above.
QWebEngineProfile* app_profile();
void install_document_handler(DocumentSchemeHandler* handler);
// Releases the profile at exit, after every page that used it.
void release_app_profile();

}  // namespace lq
