// The system's message and file dialogs, modal to the calling window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

class QWidget;

namespace lq {

// {title, kind: "info" | "warning" | "error", buttons: "ok" | "ok-cancel" | "yes-no"}
struct MessageOptions {
  std::string title;
  std::string kind = "info";
  std::string buttons = "ok";
  static Result<MessageOptions> from_arg(const json& v);
};

// {title, defaultPath, directory, multiple, filters: [{name, extensions: ["md", …]}]}
struct FileDialogOptions {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::string title;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<Filter> filters;
  static Result<FileDialogOptions> from_arg(const json& v);
};

// True when the user chose OK or Yes.
bool show_message(QWidget* parent, const std::string& message, const MessageOptions& options);
// null when cancelled; a path, or a list of paths when `multiple`.
json pick_to_open(QWidget* parent, const FileDialogOptions& options);
json pick_to_save(QWidget* parent, const FileDialogOptions& options);

}  // namespace lq
