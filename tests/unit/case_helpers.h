#pragma once

#include "changed_texts.h"
#include "fake_system.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Said with each comparison of the texts that ran: which file to edit.
inline constexpr const char* expected_texts_from =
    "the expected texts are the tests' copy, tests/oracle.texts; the product's are src/command/texts.def;\n"
    "both are compiled in: after editing either, build again (cmake --build BUILD-DIR) before ctest";

// The texts that ran, held to those expected, as a failure that reads: a
// diff of the two lists, one text a line and cut to 80 columns, "-" for an
// expected text that did not run there, "+" for one that ran in its place.
inline std::string clipped(const ran_command& command)
{
    std::string line = "[" + command.folder + "] " + command.text;
    return line.size() <= 78 ? line : line.substr(0, 75) + "...";
}

// Where a text that ran in the place of another differs from it only past
// the cut: the part around the first difference, one line each.
inline std::string past_the_cut(const std::string& gone, const std::string& came)
{
    std::size_t at = 0;
    while (at < gone.size() && at < came.size() && gone[at] == came[at])
        ++at;
    const std::size_t from = at > 30 ? at - 30 : 0;
    return "  (from column " + std::to_string(from + 1) + ": -..." + gone.substr(from, 50) + "\n" +
           "                   +..." + came.substr(from, 50) + ")\n";
}

// The longest common subsequence's lengths of every two tails.
inline std::vector<std::vector<std::size_t>> common_tails(const std::vector<ran_command>& expected,
                                                          const std::vector<ran_command>& ran)
{
    std::vector<std::vector<std::size_t>> common(expected.size() + 1, std::vector<std::size_t>(ran.size() + 1, 0));
    for (std::size_t i = expected.size(); i-- > 0;)
        for (std::size_t j = ran.size(); j-- > 0;)
            common[i][j] =
                expected[i] == ran[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    return common;
}

inline testing::AssertionResult ran_as_expected(const std::vector<ran_command>& ran_as_is,
                                                const std::vector<ran_command>& expected)
{
    // A text that the product changed is compared as the tests' copy of it:
    // one test says where the copies differ, and this one what else does.
    std::vector<ran_command> ran = ran_as_is;
    std::vector<std::string> changed;
    for (ran_command& command : ran) {
        std::string name;
        if (const char* copy = copy_of_changed_text(command.text, &name)) {
            command.text = copy;
            if (std::find(changed.begin(), changed.end(), name) == changed.end())
                changed.push_back(name);
        }
    }
    if (ran == expected && changed.empty())
        return testing::AssertionSuccess();
    if (ran == expected)
        return testing::AssertionFailure() << changed_texts_seen(changed);
    const auto common = common_tails(expected, ran);
    std::string diff;
    std::size_t i = 0;
    std::size_t j = 0;
    const ran_command* last_gone = nullptr;
    while (i < expected.size() || j < ran.size()) {
        if (i < expected.size() && j < ran.size() && expected[i] == ran[j]) {
            diff += "  " + clipped(expected[i++]) + "\n";
            ++j;
            last_gone = nullptr;
        } else if (j < ran.size() && (i == expected.size() || common[i][j + 1] > common[i + 1][j])) {
            diff += "+ " + clipped(ran[j]) + "\n";
            if (last_gone != nullptr && clipped(*last_gone) == clipped(ran[j]))
                diff += past_the_cut(last_gone->text, ran[j].text);
            ++j;
        } else {
            last_gone = &expected[i];
            diff += "- " + clipped(expected[i++]) + "\n";
        }
    }
    return testing::AssertionFailure() << "the texts that ran (+) are not those expected (-):\n"
                                       << diff << expected_texts_from
                                       << (changed.empty() ? "" : "\n" + changed_texts_seen(changed));
}

// Answers for a case: the listed texts succeed; every other text, probe or
// action, fails. Actions failing shows that their statuses are not examined.
inline fake_system::script succeeding(const std::vector<const char*>& texts)
{
    fake_system::script answers;
    for (const char* text : texts)
        answers.statuses[text] = 0;
    return answers;
}

inline std::vector<ran_command> in_folder(const std::string& folder, const std::vector<const char*>& texts)
{
    std::vector<ran_command> expected;
    expected.reserve(texts.size());
    for (const char* text : texts)
        expected.push_back({folder, text});
    return expected;
}

inline std::vector<const char*> operator+(std::vector<const char*> first, const std::vector<const char*>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Texts expected to run in the folder the process started in.
inline std::vector<ran_command> in_start_folder(const std::vector<const char*>& texts)
{
    return in_folder(fake_system::start_folder, texts);
}

inline std::vector<ran_command> operator+(std::vector<ran_command> first, const std::vector<ran_command>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Gives what `body` printed on standard output.
template <typename Body> std::string printed_by(Body body)
{
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each receipt's probe, in order, with its forget after it where that probe
// is one of `found`.
inline std::vector<const char*> receipts_probed(const std::vector<const char*>& found = {})
{
    std::vector<const char*> texts;
    for (const texts::receipt_texts& receipt : texts::receipts) {
        texts.push_back(receipt.probe);
        for (const char* text : found)
            if (text == receipt.probe)
                texts.push_back(receipt.forget);
    }
    return texts;
}

// Every receipt's probe and forget, in order: each probe finds its receipt.
inline std::vector<const char*> receipts_forgotten()
{
    return receipts_probed(receipts_probed());
}

// A case of a phase that takes no argument: the answers, and the texts it
// must run, in order and in their folders.
struct phase_case {
    const char* name;
    fake_system::script answers;
    std::vector<ran_command> expected;
};

inline void PrintTo(const phase_case& c, std::ostream* out)
{
    *out << c.name;
}

inline std::string case_name(const testing::TestParamInfo<phase_case>& info)
{
    return info.param.name;
}

// A phase given the case's answers runs exactly the case's texts, in order.
inline void expect_phase_runs(void (*phase)(), const phase_case& c)
{
    fake_system::reset(c.answers);
    phase();
    EXPECT_TRUE(ran_as_expected(fake_system::ran(), c.expected));
}

inline fake_system::script chdir_failing(fake_system::script answers)
{
    answers.chdir_fails = true;
    return answers;
}

// The four link probes when none of the names stands in Contents.
inline std::vector<ran_command> no_links_found()
{
    using namespace texts;
    return in_folder(contents,
                     {code_directory.probe, code_requirements.probe, code_resources.probe, code_signature.probe});
}
