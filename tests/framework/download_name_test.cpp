#include "framework/download_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lq {
namespace {

TEST(DownloadName, IsCleanedToAVisibleOrdinaryName) {
  struct Case {
    QString suggested, saved;
  };
  const std::vector<Case> cases = {
      {"chat.md", "chat.md"},
      {QString::fromUtf8("Résumé – 2026.pdf"), QString::fromUtf8("Résumé – 2026.pdf")},
      {"\a.secret\nnotes.md", "secret notes.md"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"\r\n\t", "download"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"folder\\evil.exe", "evil.exe"},
      {"trailing dots. . ", "trailing dots"},
      // A right-to-left override makes "invoice‮fdp.exe" read as "invoiceexe.pdf".
      {QString::fromUtf8("invoice\u202Efdp.exe"), "invoice fdp.exe"},
      {QString::fromUtf8("zero\u200Bwidth\u2028line.txt"), "zero width line.txt"},
      {"del\x7f" "char.txt", "del char.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_download_name(c.suggested), c.saved) << c.suggested.toStdString();
  }
  const QString longest = clean_download_name(QString(300, u'é') + ".json");
  EXPECT_LE(longest.toUtf8().size(), 255);
  EXPECT_TRUE(longest.endsWith(QString::fromUtf8("éé.json")));
}

TEST(DownloadName, ACleanedNameDoesNotTakeAnExistingFile) {
  QTemporaryDir dir;
  EXPECT_EQ(free_download_name(dir.path(), "notes.md"), "notes.md");
  for (const char* name : {"notes.md", "notes (2).md"}) {
    QFile f(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(free_download_name(dir.path(), "notes.md"), "notes (3).md");
}

}  // namespace
}  // namespace lq
