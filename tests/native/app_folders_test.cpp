#include "platform/app_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "files_test_support.h"
#include "platform/build_settings.h"

namespace vaxel {
namespace {

using testing_files::ScopedEnv;

TEST(AppFolders, XdgFoldersJoinedWithTheIdentifier) {
  ScopedEnv home("HOME", "/home/someone");
  const std::string id = "/" + std::string(kIdentifier);
  struct Case {
    const char* config;
    const char* data;
    std::string want_config;
    std::string want_data;
  };
  const Case cases[] = {
      {"/cfg", "/dat", "/cfg" + id, "/dat" + id},
      // Unset, empty or relative values fall back to the defaults under HOME.
      {"", "", "/home/someone/.config" + id, "/home/someone/.local/share" + id},
      {"relative", "rel/data", "/home/someone/.config" + id, "/home/someone/.local/share" + id},
  };
  for (const auto& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(*config_folder(), c.want_config) << c.config;
    EXPECT_EQ(*data_folder(), c.want_data) << c.data;
    EXPECT_EQ(*local_data_folder(), c.want_data);
  }
  // Nothing is created by asking.
  EXPECT_FALSE(std::filesystem::exists("/cfg" + id));
}

TEST(AppFolders, ResourceFolderIsTheExecutablesFolder) {
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(*resource_folder(), exe.parent_path().string());
  EXPECT_EQ(*resolve_resource("dictionaries/en_US.dic"),
            exe.parent_path().string() + "/dictionaries/en_US.dic");
  ScopedEnv tmp("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_folder(), "/var/tmp");
}

}  // namespace
}  // namespace vaxel
