// The real platform layer, not the recording stand-in: this test links
// src/command/platform.cpp alone (and never run_shell.cpp, so nothing here
// can start a command).
#include "command/platform.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

std::string current_folder()
{
    char now[PATH_MAX];
    return getcwd(now, sizeof now) != nullptr ? now : "";
}

// Every case leaves the process in the folder it found it in.
class PlatformChdir : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(start, sizeof start), nullptr);
        char scratch_template[] = "/tmp/platform-test.XXXXXX";
        ASSERT_NE(mkdtemp(scratch_template), nullptr);
        scratch = scratch_template;
    }
    void TearDown() override
    {
        EXPECT_EQ(::chdir(start), 0);
        rmdir((scratch + "/missing").c_str());
        rmdir(scratch.c_str());
    }
    char start[PATH_MAX] = "";
    std::string scratch;
};

TEST_F(PlatformChdir, EntersAFolder)
{
    EXPECT_EQ(platform::chdir(scratch.c_str()), 0);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(scratch.c_str(), resolved), nullptr);
    EXPECT_EQ(current_folder(), resolved);
}

// A missing folder fails, and the process stays where it was.
TEST_F(PlatformChdir, MissingStaysPut)
{
    const std::string before = current_folder();
    EXPECT_NE(platform::chdir((scratch + "/missing").c_str()), 0);
    EXPECT_EQ(current_folder(), before);
}

TEST(PlatformUname, FillsTheRelease)
{
    struct utsname record {};
    ASSERT_EQ(platform::uname(&record), 0);
    EXPECT_NE(record.release[0], '\0');
    struct utsname direct {};
    ASSERT_EQ(::uname(&direct), 0);
    EXPECT_STREQ(record.release, direct.release);
}

// The process's own environment is changed, so the case puts back what it
// found.
class PlatformPath : public testing::Test {
  protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        had_path = path != nullptr;
        if (had_path)
            saved_path = path;
    }
    void TearDown() override
    {
        if (had_path)
            setenv("PATH", saved_path.c_str(), 1);
        else
            unsetenv("PATH");
        unsetenv("TOVI_PLATFORM_TEST");
    }
    bool had_path = false;
    std::string saved_path;
};

// A planted PATH is replaced by the standard one; every other variable is kept.
TEST_F(PlatformPath, ReplacesAPlantedOne)
{
    setenv("PATH", "/Users/admin/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", 1);
    setenv("TOVI_PLATFORM_TEST", "kept", 1);
    platform::use_standard_path();
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_STREQ(std::getenv("TOVI_PLATFORM_TEST"), "kept");
}

TEST_F(PlatformPath, SetWhereThereWasNone)
{
    unsetenv("PATH");
    platform::use_standard_path();
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
}

} // namespace
