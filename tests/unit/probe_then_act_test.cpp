#include "command/probe_then_act.h"

#include "case_helpers.h"

namespace {

struct probe_case {
    const char* name;
    int probe_status;
    bool actions_run;
};

void PrintTo(const probe_case& c, std::ostream* out)
{
    *out << c.name;
}

class ProbeThenAct : public testing::TestWithParam<probe_case> {};

// Only a zero status is success: a grep without a match (1), a shell that
// could not run the tool (127 << 8) and a system() without a child (-1) all
// count as absence. All the actions run, in order, only after a zero status.
TEST_P(ProbeThenAct, Status)
{
    fake_system::script answers;
    answers.statuses["probe"] = GetParam().probe_status;
    answers.statuses["first"] = 1; // a failed action stops nothing
    answers.other_status = 0;
    fake_system::reset(answers);

    probe_then_act("probe", {"first", "second"});

    const auto expected =
        GetParam().actions_run ? in_start_folder({"probe", "first", "second"}) : in_start_folder({"probe"});
    EXPECT_TRUE(ran_as_expected(fake_system::ran(), expected));
}

INSTANTIATE_TEST_SUITE_P(, ProbeThenAct,
                         testing::Values(probe_case{"Found", 0, true}, probe_case{"NoMatch", 1 << 8, false},
                                         probe_case{"NoShell", 127 << 8, false}, probe_case{"NoChild", -1, false},
                                         probe_case{"KilledBySignal", 2, false}),
                         [](const testing::TestParamInfo<probe_case>& info) { return std::string(info.param.name); });

} // namespace
