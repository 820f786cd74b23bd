#include "framework/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>

#include "framework/modal_dialog.h"
#include "framework/record_read.h"

namespace lq {

namespace {

Status one_of(const std::string& value, const char* key, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == a) return ok_status();
  }
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + json(a).dump();
  return Err("invalid value: " + json(value).dump() + ", expected one of " + list + " at `" + key + "`");
}

bool is_plain_extension(const std::string& e) {
  return !e.empty() && std::none_of(e.begin(), e.end(), [](char c) {
    return c == ' ' || c == '(' || c == ')' || c == ';' || c == '/' || c == '*';
  });
}

Result<std::vector<FileDialogOptions::Filter>> read_filters(const json& v) {
  std::vector<FileDialogOptions::Filter> out;
  auto it = v.find("filters");
  if (it == v.end() || it->is_null()) return out;
  if (!it->is_array()) return Err("filters must be a list of {name, extensions}");
  for (const json& f : *it) {
    FileDialogOptions::Filter filter;
    if (auto s = fields::first_error({fields::expect_object(f), fields::read(f, "name", filter.name),
                                      fields::read(f, "extensions", filter.extensions)});
        !s) {
      return Err("in filters: " + s.error());
    }
    for (const auto& e : filter.extensions) {
      if (!is_plain_extension(e)) return Err("in filters: invalid extension " + json(e).dump());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

QString filter_text(const std::vector<FileDialogOptions::Filter>& filters) {
  QStringList parts;
  for (const auto& f : filters) {
    QStringList patterns;
    for (const auto& e : f.extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    parts << QString::fromStdString(f.name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return parts.join(QStringLiteral(";;"));
}

}  // namespace

Result<MessageOptions> MessageOptions::from_arg(const json& v) {
  MessageOptions o;
  if (auto s = fields::first_error({fields::expect_object(v), fields::read(v, "title", o.title),
                                    fields::read(v, "kind", o.kind), fields::read(v, "buttons", o.buttons)});
      !s) {
    return Err(s.error());
  }
  if (auto s = fields::first_error({one_of(o.kind, "kind", {"info", "warning", "error"}),
                                    one_of(o.buttons, "buttons", {"ok", "ok-cancel", "yes-no"})});
      !s) {
    return Err(s.error());
  }
  return o;
}

Result<FileDialogOptions> FileDialogOptions::from_arg(const json& v) {
  FileDialogOptions o;
  if (auto s = fields::first_error({fields::expect_object(v), fields::read(v, "title", o.title),
                                    fields::read(v, "defaultPath", o.default_path),
                                    fields::read(v, "directory", o.directory), fields::read(v, "multiple", o.multiple)});
      !s) {
    return Err(s.error());
  }
  auto filters = read_filters(v);
  if (!filters) return Err(filters.error());
  o.filters = std::move(filters).value();
  return o;
}

bool show_message(QWidget* parent, const std::string& message, const MessageOptions& o) {
  const QMessageBox::Icon icon = o.kind == "error"     ? QMessageBox::Critical
                                 : o.kind == "warning" ? QMessageBox::Warning
                                                       : QMessageBox::Information;
  const QMessageBox::StandardButtons buttons = o.buttons == "ok-cancel" ? QMessageBox::Ok | QMessageBox::Cancel
                                               : o.buttons == "yes-no"  ? QMessageBox::Yes | QMessageBox::No
                                                                        : QMessageBox::StandardButtons(QMessageBox::Ok);
  auto* box = new QMessageBox(icon, QString::fromStdString(o.title), QString::fromStdString(message), buttons, parent);
  const auto chosen = run_modal(box, [](QMessageBox&, int answer) {
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
  });
  return chosen.value_or(false);
}

namespace {

// The chosen paths; none when the dialog was cancelled or went away with its window.
QStringList run_file_dialog(QWidget* parent, const FileDialogOptions& o, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent, QString::fromStdString(o.title), QString::fromStdString(o.default_path),
                                 filter_text(o.filters));
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                      : o.directory                   ? QFileDialog::Directory
                      : o.multiple                    ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
  if (o.directory && mode == QFileDialog::AcceptOpen) dialog->setOption(QFileDialog::ShowDirsOnly);
  const auto picked = run_modal(dialog, [](QFileDialog& d, int code) {
    return code == QDialog::Accepted ? d.selectedFiles() : QStringList();
  });
  return picked.value_or(QStringList());
}

}  // namespace

json pick_to_open(QWidget* parent, const FileDialogOptions& o) {
  const QStringList picked = run_file_dialog(parent, o, QFileDialog::AcceptOpen);
  if (picked.isEmpty()) return nullptr;
  if (o.directory || !o.multiple) return picked.front().toStdString();
  json out = json::array();
  for (const QString& p : picked) out.push_back(p.toStdString());
  return out;
}

json pick_to_save(QWidget* parent, const FileDialogOptions& o) {
  const QStringList picked = run_file_dialog(parent, o, QFileDialog::AcceptSave);
  return picked.isEmpty() ? json(nullptr) : json(picked.front().toStdString());
}

}  // namespace lq
