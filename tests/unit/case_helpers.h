#pragma once

#include "fake_system.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Said with each comparison of the texts that ran: which file to edit.
inline constexpr const char* expected_texts_from =
    "the expected texts are the tests' copy, tests/oracle.texts; the product's are src/command/texts.def";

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
    EXPECT_EQ(fake_system::ran(), c.expected) << expected_texts_from;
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
