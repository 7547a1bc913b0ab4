// The simulated Mac's sudo. By default as on a Mac where the administrator's
// credentials are cached; when the scenario says so, as when it cannot ask
// for a password (no terminal): then it refuses and the command does not
// run; or, when the scenario gives the administrator's password, as sudo
// asks for it: with -S it writes the prompt (-p, or "Password:") to
// standard error and reads the password from standard input, with -n it
// refuses at once, and without either it needs a terminal, which the
// simulated Mac has not. A right password leaves a ticket, so that the next
// sudo of the Mac asks no more (the Mac is laid anew for each run). It takes
// the options fleet tools pass (-H, -S, -n, -p PROMPT, -u root, --). It is
// installed setuid root on a file system that exists only inside the
// simulated Mac's namespace; it really switches to root, keeps the working
// folder and the standard streams, and marks the command's environment as
// sudo does (SUDO_USER, SUDO_UID, ...). Its refusals are worded as the
// release's own sudo words them: OS X 10.6 to 10.11 ship sudo 1.7 (Apple's
// sudo-77 of 10.11 still has 1.7's src/sudoers), 10.12 to 10.15 a later one
// (sudo-83 of 10.12 has 1.8's plugins/sudoers), spoken here as 1.9 speaks.
// While the administrator types a round of the check's advice, it first
// runs another user's commands (verb at-sudo), the race a line such as
// "test ! -e X && sudo mv A X" leaves open between its test and its sudo,
// where a real sudo may wait for a password.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const password_file = "/.sim/config/sudo-password";
const char* const ticket_file = "/.sim/kernel/sudo-ticket";
const char* const at_sudo_file = "/.sim/config/at-sudo";
const char* const typing_file = "/.sim/kernel/typing"; // the round being typed

bool exists(const char* path)
{
    return access(path, F_OK) == 0;
}

void set_number(const char* name, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    setenv(name, text, 1);
}

// The command as sudo's SUDO_COMMAND gives it: its words, a space between.
void join_command(int argc, char** argv, int first, char* command, size_t size)
{
    command[0] = '\0';
    for (int i = first; i < argc; ++i) {
        if (i > first)
            std::strncat(command, " ", size - std::strlen(command) - 1);
        std::strncat(command, argv[i], size - std::strlen(command) - 1);
    }
}

void mark_environment(int argc, char** argv, int first, uid_t caller_uid, gid_t caller_gid)
{
    char command[4096];
    join_command(argc, argv, first, command, sizeof command);
    setenv("SUDO_USER", "admin", 1);
    set_number("SUDO_UID", caller_uid);
    set_number("SUDO_GID", caller_gid);
    setenv("SUDO_COMMAND", command, 1);
    setenv("USER", "root", 1);
    setenv("LOGNAME", "root", 1);
    setenv("HOME", "/var/root", 1);
}

struct options {
    bool read_stdin = false;
    bool non_interactive = false;
    const char* prompt = "Password:";
    int first = 1; // the command's index in argv
};

// Parses sudo's options; prints sudo's usage and fails on one it does not take.
bool parse(int argc, char** argv, options& parsed)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(option, "-H") == 0)
            continue;
        if (std::strcmp(option, "-S") == 0) {
            parsed.read_stdin = true;
        } else if (std::strcmp(option, "-n") == 0) {
            parsed.non_interactive = true;
        } else if ((std::strcmp(option, "-p") == 0 || std::strcmp(option, "-u") == 0) && i + 1 < argc) {
            if (option[1] == 'p')
                parsed.prompt = argv[i + 1];
            else if (std::strcmp(argv[i + 1], "root") != 0) {
                std::fprintf(stderr, "sudo: the simulated Mac's sudo runs commands as root only, not %s\n",
                             argv[i + 1]);
                return false;
            }
            ++i;
        } else {
            std::fprintf(stderr, "sudo: unknown option %s\nusage: sudo [-HSn] [-p prompt] [-u root] command\n", option);
            return false;
        }
    }
    if (i >= argc) {
        std::fputs("usage: sudo -h | -K | -k | -V\n", stderr);
        return false;
    }
    parsed.first = i;
    return true;
}

// The administrator's password as the scenario gives it, or "" when none.
void read_password_file(char* password, size_t size)
{
    password[0] = '\0';
    FILE* file = std::fopen(password_file, "r");
    if (file == nullptr)
        return;
    if (std::fgets(password, static_cast<int>(size), file) == nullptr)
        password[0] = '\0';
    password[std::strcspn(password, "\n")] = '\0';
    std::fclose(file);
}

// Whether the Mac's sudo is 1.7: Darwin 15 (OS X 10.11) and older.
bool speaks_1_7()
{
    FILE* file = std::fopen("/.sim/kernel/release", "r");
    if (file == nullptr)
        return false;
    char release[64] = "";
    const bool read = std::fgets(release, sizeof release, file) != nullptr;
    std::fclose(file);
    char* end = nullptr;
    const long major = std::strtol(release, &end, 10);
    return read && end != release && major <= 15;
}

// Whether the caller may go on: credentials cached, a ticket, or the right
// password now. Prints sudo's own refusal otherwise.
bool authenticated(const options& parsed)
{
    if (exists("/.sim/config/sudo-refuses") ||
        (exists(password_file) && !parsed.read_stdin && !parsed.non_interactive && !exists(ticket_file))) {
        if (speaks_1_7())
            std::fputs("sudo: no tty present and no askpass program specified\n", stderr);
        else
            std::fputs("sudo: a terminal is required to read the password; either use the -S option to read from "
                       "standard input or configure an askpass helper\n"
                       "sudo: a password is required\n",
                       stderr);
        return false;
    }
    if (!exists(password_file) || exists(ticket_file))
        return true;
    if (parsed.non_interactive) {
        std::fputs(speaks_1_7() ? "sudo: sorry, a password is required to run sudo\n"
                                : "sudo: a password is required\n",
                   stderr);
        return false;
    }
    char wanted[256];
    read_password_file(wanted, sizeof wanted);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::fputs(parsed.prompt, stderr);
        std::fflush(stderr);
        char given[256];
        if (std::fgets(given, sizeof given, stdin) == nullptr) {
            std::fputs("\nsudo: no password was provided\nsudo: a password is required\n", stderr);
            return false;
        }
        given[std::strcspn(given, "\n")] = '\0';
        if (std::strcmp(given, wanted) == 0) {
            const int ticket = open(ticket_file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (ticket >= 0)
                close(ticket);
            return true;
        }
        if (attempt < 3)
            std::fputs("Sorry, try again.\n", stderr);
    }
    std::fputs("sudo: 3 incorrect password attempts\n", stderr);
    return false;
}

// The round being typed (sim/lib/inside.sh writes it while a round's
// commands run), or "" when nothing is being typed.
void typed_round(char* round, size_t size)
{
    round[0] = '\0';
    FILE* file = std::fopen(typing_file, "r");
    if (file == nullptr)
        return;
    if (std::fgets(round, static_cast<int>(size), file) == nullptr)
        round[0] = '\0';
    round[std::strspn(round, "0123456789")] = '\0';
    std::fclose(file);
}

// Runs COMMAND with bash as the other user, uid 502 (staff), from
// /Users/Shared, as sim/lib/verbs.sh's user_does does, and waits for it;
// with one user in the namespace everyone is root, and it runs as that.
// SUDO_COMMAND says what sudo is about to run, so that a row can aim at
// one command of a line.
void run_as_other_user(const char* command, const char* round, const char* sudo_command)
{
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        const gid_t staff = 20;
        if (!exists("/.sim/config/one-user") && (setgroups(1, &staff) != 0 || setgid(staff) != 0 || setuid(502) != 0))
            _exit(126);
        char round_variable[32];
        std::snprintf(round_variable, sizeof round_variable, "ROUND=%s", round);
        char path[] = "PATH=/usr/bin:/bin";
        char home[] = "HOME=/Users/other";
        char user[] = "USER=other";
        char locale[] = "LC_ALL=C";
        char about[4200];
        std::snprintf(about, sizeof about, "SUDO_COMMAND=%s", sudo_command);
        char* environment[] = {path, home, user, locale, round_variable, about, nullptr};
        if (chdir("/Users/Shared") != 0)
            _exit(126);
        execle("/usr/bin/bash", "bash", "-c", command, static_cast<char*>(nullptr), environment);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Each command of verb at-sudo, one a line, when a typed line starts sudo.
void race_at_start(int argc, char** argv, int first)
{
    char round[16];
    typed_round(round, sizeof round);
    if (round[0] == '\0')
        return;
    FILE* file = std::fopen(at_sudo_file, "re"); // not open in the command it runs
    if (file == nullptr)
        return;
    char sudo_command[4096];
    join_command(argc, argv, first, sudo_command, sizeof sudo_command);
    char command[4096];
    while (std::fgets(command, sizeof command, file) != nullptr) {
        command[std::strcspn(command, "\n")] = '\0';
        if (command[0] != '\0')
            run_as_other_user(command, round, sudo_command);
    }
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv)
{
    options parsed;
    if (!parse(argc, argv, parsed))
        return 1;
    race_at_start(argc, argv, parsed.first);
    if (!authenticated(parsed))
        return 1;
    const uid_t caller_uid = getuid();
    const gid_t caller_gid = getgid();
    const gid_t wheel = 0;
    // With one user in the namespace the caller is its root already, and may
    // not change its groups.
    if (caller_uid != 0 && (setgroups(1, &wheel) != 0 || setgid(0) != 0 || setuid(0) != 0)) {
        std::fprintf(stderr, "sudo: cannot become root: %s\n", std::strerror(errno));
        return 1;
    }
    mark_environment(argc, argv, parsed.first, caller_uid, caller_gid);
    execvp(argv[parsed.first], argv + parsed.first);
    if (errno == ENOENT)
        std::fprintf(stderr, "sudo: %s: command not found\n", argv[parsed.first]);
    else
        std::fprintf(stderr, "sudo: unable to execute %s: %s\n", argv[parsed.first], std::strerror(errno));
    return 1;
}
