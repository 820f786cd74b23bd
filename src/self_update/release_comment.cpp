#include "self_update/release_comment.h"

#include <QUrl>
#include <map>
#include <regex>

namespace lq {

namespace {

// "key:value" fields separated by tabs; text without a colon is no field.
std::map<std::string, std::string> fields_of(const std::string& comment) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = comment.find('\t', start);
    const std::string field = comment.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (const std::size_t colon = field.find(':'); colon != std::string::npos) {
      fields.emplace(field.substr(0, colon), field.substr(colon + 1));
    }
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The version in a package named the way releases are ("LumaroQuarn-0.2.0",
// "LumaroQuarn-0.2.0.tar.gz"); empty for any other name.
std::string version_in_package_name(const std::string& name) {
  static const std::regex kName(R"(LumaroQuarn-(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+?)?)(?:\.tar\.gz)?)");
  std::smatch m;
  return std::regex_match(name, m, kName) ? m[1].str() : std::string();
}

}  // namespace

Status check_release_comment(const std::string& trusted_comment, const AvailableUpdate& update) {
  const auto fields = fields_of(trusted_comment);
  const std::string offered = QUrl(QString::fromStdString(update.url)).fileName().toStdString();
  std::string signed_version;
  if (auto file = fields.find("file"); file != fields.end()) {
    if (file->second != offered) return Err("the signature is for the file " + file->second + ", not " + offered);
    signed_version = version_in_package_name(file->second);
  }
  if (auto version = fields.find("version"); version != fields.end()) signed_version = version->second;
  if (!signed_version.empty() && signed_version != update.version) {
    return Err("the signature is for version " + signed_version + ", not " + update.version);
  }
  return ok_status();
}

}  // namespace lq
