#pragma once

// A scripted stand-in for the system boundary (run_shell, uname, chdir and
// the PATH setting): it
// records every command text with the working folder it would have run in,
// and answers with the status the case gives. No logic beyond that.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct ran_command {
    std::string folder;
    std::string text;
    bool operator==(const ran_command& other) const
    {
        return folder == other.folder && text == other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ran_command& command)
{
    return out << "[" << command.folder << "] " << command.text;
}

namespace fake_system {

// The folder the process starts in, as the recordings name it.
inline const std::string start_folder = "(start)";

struct script {
    std::map<std::string, int> statuses; // status by exact text
    int other_status = 1;                // for any text not listed
    bool uname_fails = false;
    std::string release = "13.0.0";
    bool chdir_fails = false;
};

// Starts a case: forgets what was recorded and takes the new answers.
void reset(const script& answers);

const std::vector<ran_command>& ran();

// How many of the recorded texts ran before platform::use_standard_path(),
// that is with the caller's own PATH: all of them when it was never called.
std::size_t ran_with_callers_path();

} // namespace fake_system
