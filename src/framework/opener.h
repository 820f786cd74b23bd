// Handing addresses and files to the system: the browser or mail program for
// outside addresses, the default application for files and folders, the file
// manager to reveal a file. Nothing here ever starts a program it was named.
#pragma once

#include <QUrl>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/fs_scope.h"
#include "framework/result.h"

namespace lq {

// The addresses the system may open: http, https, mailto and tel.
bool is_outside_address(const QUrl& url);

// `with` names a program to open with; choosing one is refused.
Status open_url(const std::string& url, const std::optional<std::string>& with);

// Whether an existing, canonical path may go to its default application:
// folders and documents yes; executables, desktop entries and scripts never,
// whatever their permission bits say.
Status check_openable(const std::filesystem::path& path);

Status open_path(const fs::Scope& scope, const std::string& path, const std::optional<std::string>& with);

// Shows the file selected in the file manager, or opens its folder where no
// file manager answers on the session bus.
Status reveal_in_folder(const std::string& path);

}  // namespace lq
