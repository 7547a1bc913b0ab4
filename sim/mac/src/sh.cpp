// The simulated Mac's /bin/sh. system() runs "/bin/sh -c TEXT"; this records
// the working folder (its physical path) and the exact text, and how many
// bytes the run's standard output held when the text started (when it is a
// file; "-" otherwise), numbers the text for cutting a run short (SIM_TEXT,
// see /.sim-lib/cut-steps.sh) and stops the run just before the text that
// /.sim/config/cut names; then it hands everything to bash running as sh,
// which is what /bin/sh is on the Macs this tool is for, with the caller's
// environment as it was (SHELLOPTS, BASHOPTS, ENV, BASH_ENV and exported
// functions included), so that what a test puts there judges the command
// it starts, not this stand-in. A program rather than a script: a run
// starts it some thirty times, the tests some hundred thousand.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void append(const char* path, const char* text, size_t length)
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "sh: %s: %s\n", path, std::strerror(errno));
        return;
    }
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        text += written;
        length -= static_cast<size_t>(written);
    }
    close(fd);
}

// A small file's first bytes, as a string (empty when it cannot be read).
size_t read_small(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer + used, size - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
        if (used == size - 1)
            break;
    }
    close(fd);
    buffer[used] = '\0';
    return used;
}

// How many lines the file holds, as bash's mapfile counts them (a last
// line without its line end counts too).
long count_lines(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long lines = 0;
    char last = '\n';
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] == '\n')
                ++lines;
        last = buffer[got - 1];
    }
    close(fd);
    return last == '\n' ? lines : lines + 1;
}

// The value after "KEY" on its line of a /proc file ("pos:", "VmHWM:").
bool field(const char* path, const char* key, char* value, size_t size)
{
    char text[8192];
    read_small(path, text, sizeof text);
    const size_t key_length = std::strlen(key);
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        if (std::strncmp(line, key, key_length) == 0) {
            const char* from = line + key_length;
            while (*from == ' ' || *from == '\t')
                ++from;
            size_t length = std::strcspn(from, " \t");
            if (length >= size)
                length = size - 1;
            std::memcpy(value, from, length);
            value[length] = '\0';
            return true;
        }
        line = end ? end + 1 : nullptr;
    }
    return false;
}

void record(const char* text)
{
    // The working folder as "cd -P ." gives it, which the texts run in.
    char folder[4096];
    if (getcwd(folder, sizeof folder) != nullptr) {
        setenv("PWD", folder, 1);
    } else { // as cd -P . failing leaves it
        const char* pwd = std::getenv("PWD");
        std::snprintf(folder, sizeof folder, "%s", pwd ? pwd : "");
    }
    const size_t size = std::strlen(folder) + std::strlen(text) + 3;
    char* line = static_cast<char*>(std::malloc(size));
    if (line != nullptr) {
        const int length = std::snprintf(line, size, "%s\t%s\n", folder, text);
        append("/.sim/record/commands", line, length > 0 ? static_cast<size_t>(length) : 0);
        std::free(line);
    }
    // The offset of a file opened with ">" is its size.
    char offset[64] = "-";
    struct stat out;
    if (fstat(1, &out) == 0 && S_ISREG(out.st_mode) && !field("/proc/self/fdinfo/1", "pos:", offset, sizeof offset))
        std::snprintf(offset, sizeof offset, "-");
    char position[80];
    const int position_length = std::snprintf(position, sizeof position, "%s\n", offset);
    append("/.sim/record/positions", position, static_cast<size_t>(position_length));
    const long number = count_lines("/.sim/record/commands");
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "%ld", number);
    setenv("SIM_TEXT", numbered, 1);
    // "K": the run is cut short just before its text K, the tool's whole
    // process group killed as a power loss would.
    char cut[256];
    if (read_small("/.sim/config/cut", cut, sizeof cut) > 0) {
        cut[std::strcspn(cut, "\n")] = '\0';
        char* step = cut + std::strcspn(cut, " \t");
        if (*step != '\0')
            *step++ = '\0';
        while (*step == ' ' || *step == '\t')
            ++step;
        if (*step == '\0' && std::strcmp(cut, numbered) == 0)
            kill(0, SIGKILL);
    }
    // The benchmark's reading of the caller's peak memory, taken while it
    // waits for this command.
    if (access("/.sim/config/measure-peak", F_OK) == 0) {
        char path[64];
        char peak[64];
        std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(getppid()));
        if (field(path, "VmHWM:", peak, sizeof peak)) {
            char peak_line[80];
            const int length = std::snprintf(peak_line, sizeof peak_line, "%s\n", peak);
            append("/.sim/record/peak", peak_line, static_cast<size_t>(length));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "-c") == 0)
        record(argv[2]);
    // The Mac's sh is bash 3.2, whose word for a command it cannot find is
    // "sh: NAME: command not found"; bash 5 says "sh: line 1: NAME: ...".
    // Bash calls this function, when defined, in place of its own message;
    // exported, the shell below has it (bash as sh imports functions too).
    setenv("BASH_FUNC_command_not_found_handle%%",
           "() {  printf 'sh: %s: command not found\\n' \"$1\" 1>&2;\n return 127\n}", 1);
    // Bash 3.2 lets ".*" match "." and ".."; bash 5.2 hides them (globskipdots).
    static char* args[4096];
    if (argc + 3 > 4096) {
        std::fputs("sh: too many arguments\n", stderr);
        return 126;
    }
    args[0] = const_cast<char*>("sh");
    args[1] = const_cast<char*>("+O");
    args[2] = const_cast<char*>("globskipdots");
    for (int i = 1; i < argc; ++i)
        args[i + 2] = argv[i];
    execv("/usr/bin/bash", args);
    std::fprintf(stderr, "sh: /usr/bin/bash: %s\n", std::strerror(errno));
    return 126;
}
