/*
 * Checks how the kernel release is parsed and reported. The table cases hand strings straight to
 * kernel_major_of; the two later tests script uname's answer, run read_kernel_major and compare
 * its result, its output argument and the captured text.
 */
#include "main/kernel_release.h"

#include "case_helpers.h"

#include <climits>

namespace {

struct release_case {
    const char* name;
    const char* release;
    int kernel_major;
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in a failure
// message instead of dumping its bytes.
void PrintTo(const release_case& c, std::ostream* out)
{
    *out << c.name;
}

class KernelMajor : public testing::TestWithParam<release_case> {};

// The major is the release's leading number, clamped to an int.
TEST_P(KernelMajor, Reads)
{
    EXPECT_EQ(kernel_major_of(GetParam().release), GetParam().kernel_major);
}

// The edge cases follow the two steps of the parser. "..15.1" loses its leading dots, then strtol
// reads 15 and stops at the next dot; "A10.1" offers no digit at the start and gives 0.
// 99999999999 is above INT_MAX, so it must come back as INT_MAX and not as a truncated value.
INSTANTIATE_TEST_SUITE_P(, KernelMajor,
                         testing::Values(release_case{"Mavericks", "13.0.0", 13}, release_case{"Lion", "11.4.2", 11},
                                         release_case{"MountainLion", "12.5.0", 12},
                                         release_case{"Leopard", "9.8.0", 9}, release_case{"Catalina", "19.6.0", 19},
                                         release_case{"NoDot", "14", 14}, release_case{"LeadingDots", "..15.1", 15},
                                         release_case{"TrailingLetters", "10A.1", 10},
                                         release_case{"MinusSign", "-1", -1}, release_case{"PlusSign", "+12.0", 12},
                                         release_case{"LeadingSpace", " 13.0.0", 13},
                                         release_case{"LettersFirst", "A10.1", 0}, release_case{"Empty", "", 0},
                                         release_case{"DotsOnly", "...", 0},
                                         release_case{"TooLargeIsClamped", "99999999999.0", INT_MAX},
                                         release_case{"TooSmallIsClamped", "-99999999999.0", INT_MIN}),
                         [](const testing::TestParamInfo<release_case>& info) { return std::string(info.param.name); });

// The whole release is printed before its major is read.
TEST(KernelRelease, PrintedWholeFirst)
{
    fake_system::script answers;
    answers.release = "11.4.2";
    fake_system::reset(answers);
    // Differs from the expected 11, so the check below proves the argument was written.
    int kernel_major = -7;
    bool read = false;
    const std::string out = printed_by([&] { read = read_kernel_major(kernel_major); });
    EXPECT_TRUE(read);
    EXPECT_EQ(kernel_major, 11);
    EXPECT_EQ(out, "Darwin Kernel Version 11.4.2\n");
}

// A failure is the one message, without a line end.
TEST(KernelRelease, FailureIsOneMessage)
{
    fake_system::script answers;
    answers.uname_fails = true;
    fake_system::reset(answers);
    int kernel_major = -7;
    bool read = true;
    const std::string out = printed_by([&] { read = read_kernel_major(kernel_major); });
    EXPECT_FALSE(read);
    // The starting value survives: a failed read leaves the caller's variable untouched.
    EXPECT_EQ(kernel_major, -7);
    EXPECT_EQ(out, "Failed to get kernel version!!");
    EXPECT_TRUE(fake_system::ran().empty());
}

} // namespace
