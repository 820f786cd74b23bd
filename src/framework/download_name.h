// The name a page's download is saved under: what the page suggested, made a
// visible, ordinary file name (no control or invisible format characters, no
// leading dot that would hide it, no folder parts, not too long for the disk).
#pragma once

#include <QString>

namespace lq {

QString clean_download_name(const QString& suggested);

// `name`, or "stem (2).ext", "stem (3).ext", … when `folder` holds it already.
QString free_download_name(const QString& folder, const QString& name);

}  // namespace lq
