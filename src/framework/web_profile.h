// The one persistent web profile every window shares.
#pragma once

class QWebEngineProfile;

namespace lq {

class DocumentSchemeHandler;

// Created on first use; its storage lives in the per-user application-data
// folder, so localStorage and IndexedDB survive restarts. Downloads are saved
// into the Downloads folder.
QWebEngineProfile* app_profile();
void install_document_handler(DocumentSchemeHandler* handler);
// Releases the profile at exit, after every page that used it.
void release_app_profile();

}  // namespace lq
