#include "framework/download_name.h"

#include <QDir>
#include <QFileInfo>

namespace lq {

namespace {

constexpr const char* kFallbackName = "download";
constexpr qsizetype kMaxNameBytes = 255;  // the usual file-system limit, in UTF-8

// Control characters, line and paragraph separators, and invisible format
// characters (bidirectional overrides, zero-width marks) would hide or
// disguise what a name says.
bool is_hidden_character(QChar c) {
  switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

bool is_trimmed(QChar c) { return c == u'.' || c.isSpace(); }

// Cuts the stem so the name fits, keeping a short extension.
QString fit_length(const QString& name) {
  if (name.toUtf8().size() <= kMaxNameBytes) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
  QString stem = name.left(name.size() - extension.size());
  while (!stem.isEmpty() && (stem + extension).toUtf8().size() > kMaxNameBytes) {
    stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
  }
  return stem + extension;
}

}  // namespace

QString clean_download_name(const QString& suggested) {
  QString name = suggested.mid(qMax(suggested.lastIndexOf(u'/'), suggested.lastIndexOf(u'\\')) + 1);
  QString visible;
  for (QChar c : name) {
    if (!is_hidden_character(c)) {
      visible += c;
    } else if (!visible.isEmpty() && !visible.back().isSpace()) {
      visible += u' ';
    }
  }
  qsizetype start = 0, end = visible.size();
  while (start < end && is_trimmed(visible[start])) ++start;
  while (end > start && is_trimmed(visible[end - 1])) --end;
  visible = fit_length(visible.mid(start, end - start));
  return visible.isEmpty() ? QString(kFallbackName) : visible;
}

QString free_download_name(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (!QFileInfo::exists(dir.filePath(name))) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name, extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + extension;
    if (!QFileInfo::exists(dir.filePath(candidate))) return candidate;
  }
}

}  // namespace lq
