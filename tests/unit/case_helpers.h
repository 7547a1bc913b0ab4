#pragma once

#include "fake_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// Answers for a case: the listed texts succeed; every other text, probe or
// action, fails. Actions failing shows that their statuses are not examined.
inline fake_system::script succeeding(std::initializer_list<const char*> texts)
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
