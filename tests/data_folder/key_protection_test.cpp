#include "data_folder/key_protection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace lq::keys {
namespace {

namespace stdfs = std::filesystem;

TEST(Seal, OpensOnlyWithItsKeyAndUnaltered) {
  const MasterKey key = new_master_key(), other = new_master_key();
  for (std::string plain : {std::string(), std::string("sk-or-v1-abc"), std::string("ключ ✓"), std::string(5000, 'k')}) {
    std::string sealed = seal(key, plain);
    EXPECT_TRUE(is_sealed(sealed));
    EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
    EXPECT_EQ(open(key, sealed), plain);
    EXPECT_EQ(open(other, sealed), std::nullopt);
  }
  std::string sealed = seal(key, "sk-1");
  EXPECT_NE(sealed, seal(key, "sk-1")) << "each seal has its own nonce";
  std::string altered = sealed;
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {altered, std::string(kSealedMarker), std::string(kSealedMarker) + "!!!", std::string("sk-1")}) {
    EXPECT_EQ(open(key, bad), std::nullopt) << bad;
  }
}

class KeyFileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lq-keys-XXXXXX";
    dir_ = mkdtemp(tmpl);
    key_file_ = (dir_ / "config" / "lumaro-quarn" / "master-key").string();
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  KeyStoreConfig file_only() const { return {false, key_file_}; }
  static unsigned mode_of(const stdfs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  stdfs::path dir_;
  std::string key_file_;
};

TEST_F(KeyFileStore, SealsWithAPrivateKeyFileThatTheNextRunReads) {
  std::string sealed;
  {
    KeyProtection first(file_only());
    auto r = first.protect("sk-venice-123");
    ASSERT_TRUE(r.ok()) << r.error();
    sealed = *r;
  }
  EXPECT_EQ(mode_of(key_file_), 0600u);
  EXPECT_EQ(mode_of(stdfs::path(key_file_).parent_path()), 0700u);
  KeyProtection next_run(file_only());
  EXPECT_EQ(*next_run.unprotect(sealed), "sk-venice-123");
  EXPECT_EQ(*next_run.unprotect("sk-plain-from-an-older-file"), "sk-plain-from-an-older-file");
}

TEST_F(KeyFileStore, WithoutAnyStoreNothingSealsAndSealedValuesAreLocked) {
  auto sealed = KeyProtection(file_only()).protect("sk-secret-1");
  ASSERT_TRUE(sealed.ok());
  KeyProtection off(KeyStoreConfig{});
  auto p = off.protect("sk-secret-2");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "provider keys cannot be protected: no keyring or key file is available");
  auto u = off.unprotect(*sealed);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().find("sk-secret"), std::string::npos);
  EXPECT_EQ(u.error().rfind("provider key is locked:", 0), 0u);
  EXPECT_EQ(*off.unprotect("plain"), "plain");
}

TEST_F(KeyFileStore, AnotherKeyFileMeansLockedAndADamagedOneIsNeverReplaced) {
  auto sealed = KeyProtection(file_only()).protect("sk-1");
  ASSERT_TRUE(sealed.ok());
  stdfs::remove(key_file_);
  KeyProtection other_machine(file_only());
  ASSERT_TRUE(other_machine.protect("x").ok());  // makes a new key file
  EXPECT_FALSE(other_machine.unprotect(*sealed).ok());

  std::ofstream(key_file_, std::ios::trunc) << "not a key\n";
  KeyProtection damaged(file_only());
  auto r = damaged.protect("sk-2");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "provider keys cannot be protected: the master key file " + key_file_ + " is damaged");
  std::ifstream in(key_file_);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "not a key\n");
}

TEST_F(KeyFileStore, AnEmptyKeyFileLeftByACrashIsReplaced) {
  stdfs::create_directories(stdfs::path(key_file_).parent_path());
  std::ofstream(key_file_, std::ios::trunc).close();
  auto sealed = KeyProtection(file_only()).protect("sk-after-a-crash");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_GT(stdfs::file_size(key_file_), 0u);
  EXPECT_EQ(mode_of(key_file_), 0600u);
  EXPECT_EQ(*KeyProtection(file_only()).unprotect(*sealed), "sk-after-a-crash");
}

TEST_F(KeyFileStore, RunsCreatingTheKeyFileAtOnceAgreeOnOneKey) {
  constexpr int kRuns = 8;
  std::vector<std::string> sealed(kRuns);
  std::vector<std::string> errors(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      auto r = KeyProtection(file_only()).protect("sk-" + std::to_string(i));
      (r.ok() ? sealed[i] : errors[i]) = r.ok() ? *r : r.error();
    });
  }
  for (auto& t : runs) t.join();
  KeyProtection later(file_only());
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(errors[i].empty()) << errors[i];
    auto plain = later.unprotect(sealed[i]);
    ASSERT_TRUE(plain.ok()) << i << ": " << plain.error();
    EXPECT_EQ(*plain, "sk-" + std::to_string(i));
  }
  EXPECT_EQ(std::distance(stdfs::directory_iterator(stdfs::path(key_file_).parent_path()), stdfs::directory_iterator()), 1)
      << "only the key file is left in its folder";
}

TEST(KeyStoreConfigFromEnv, OffSwitchConfigFolderAndBus) {
  struct Case {
    const char* store;
    const char* xdg;
    const char* bus;
    bool keyring;
    std::string key_file;
  };
  // Other tests of this executable see the environment as it was.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"HOME", "LUMARO_KEY_STORE", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
    const char* v = getenv(name);
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  setenv("HOME", "/home/u", 1);
  for (const Case& c : {
           Case{nullptr, nullptr, nullptr, false, "/home/u/.config/lumaro-quarn/master-key"},
           Case{nullptr, "/xdg/conf", "unix:path=/run/bus", true, "/xdg/conf/lumaro-quarn/master-key"},
           Case{nullptr, "relative/conf", nullptr, false, "/home/u/.config/lumaro-quarn/master-key"},
           Case{"off", "/xdg/conf", "unix:path=/run/bus", false, ""},
       }) {
    set("LUMARO_KEY_STORE", c.store);
    set("XDG_CONFIG_HOME", c.xdg);
    set("DBUS_SESSION_BUS_ADDRESS", c.bus);
    KeyStoreConfig got = key_store_config_from_env();
    EXPECT_EQ(got.keyring, c.keyring);
    EXPECT_EQ(got.key_file, c.key_file);
  }
  for (const auto& [name, v] : saved) set(name, v ? v->c_str() : nullptr);
}

}  // namespace
}  // namespace lq::keys
