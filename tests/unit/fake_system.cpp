/*
 * Answers the code under test in place of the system: reset() loads one case's script, run_shell()
 * records each text with the folder set by the last successful chdir() and looks its status up,
 * and ran() hands the record to the test. The state is shared by the whole test program, so a case
 * calls reset() first or it sees the previous case's record.
 */
#include "fake_system.h"

#include "changed_texts.h"

#include "command/platform.h"
#include "command/run_shell.h"

#include <sys/utsname.h>

#include <cstring>

namespace {

fake_system::script answers;
std::vector<ran_command> recorded;
std::string working_folder = fake_system::start_folder;
bool standard_path = false;
std::size_t with_callers_path = 0;

} // namespace

void fake_system::reset(const script& new_answers)
{
    answers = new_answers;
    recorded.clear();
    working_folder = start_folder;
    standard_path = false;
    with_callers_path = 0;
}

const std::vector<ran_command>& fake_system::ran()
{
    return recorded;
}

std::size_t fake_system::ran_with_callers_path()
{
    return with_callers_path;
}

command_status run_shell(const char* text)
{
    if (!standard_path)
        ++with_callers_path;
    recorded.push_back({working_folder, text});
    // A changed text is answered as the tests' copy of it would be.
    const char* copy = copy_of_changed_text(text);
    const auto found = answers.statuses.find(copy != nullptr ? copy : text);
    return found == answers.statuses.end() ? answers.other_status : found->second;
}

int platform::uname(struct utsname* record)
{
    if (answers.uname_fails)
        return -1;
    // The zeroed record and the size less one keep both strings ended by a null; a longer release
    // is cut.
    std::memset(record, 0, sizeof *record);
    std::strncpy(record->sysname, "Darwin", sizeof record->sysname - 1);
    std::strncpy(record->release, answers.release.c_str(), sizeof record->release - 1);
    return 0;
}

int platform::chdir(const char* folder)
{
    if (answers.chdir_fails)
        return -1;
    working_folder = folder;
    return 0;
}

void platform::use_standard_path()
{
    standard_path = true;
}
