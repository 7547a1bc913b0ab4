// The simulated Mac's find: BSD find, as far as the uninstaller and the
// check use it, on top of GNU find (the host's, /.host-usr/bin/find). The
// differences that matter:
//   - BSD "-depth N" is a test (the entry lies exactly N levels below its
//     start path, "+N" deeper, "-N" shallower) that prunes nothing, so the
//     whole tree is still walked and its errors still reported; GNU has no
//     such test and reads "-depth 1" as an error. It becomes a -path test
//     on each start path, which prunes nothing either. A bare -depth is
//     BSD's and GNU's post-order walk.
//   - -x is GNU's -xdev; -E, -X and -s change nothing the texts rely on.
//   - BSD's messages quote no path: "find: PATH: REASON".
//   - fts in the Libc of 10.6 to 10.15 appends "/" and the name to a start
//     path as given, so a start path that ends in "/" gives "dir//name";
//     GNU prints "dir/name".
//   - Where an ACL entry was laid (/.sim/config/acl, sim/mac/lib/marks.sh),
//     the Mac shows the mode bits alone, where Linux shows the ACL's mask in
//     the group bits: there, each -perm test is answered from the Mac's mode.
// A program rather than a script: the check and the uninstaller start find
// some twenty times a run, and the tests make thousands of runs.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int max_words = 4096;
constexpr int max_text = 1 << 18;

// Every word of GNU find's command line, in one arena.
char arena[max_text];
int arena_used = 0;
const char* words[max_words];
int word_count = 0;

[[noreturn]] void too_long()
{
    std::fputs("find: the simulated Mac's find was given too long a command line\n", stderr);
    std::exit(1);
}

const char* keep(const char* text, size_t length)
{
    if (arena_used + static_cast<int>(length) + 1 > max_text)
        too_long();
    char* copy = arena + arena_used;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    arena_used += static_cast<int>(length) + 1;
    return copy;
}

void add(const char* word)
{
    if (word_count + 1 >= max_words)
        too_long();
    words[word_count++] = word;
}

bool is_start_option(const char* word)
{
    return word[0] == '-' && word[1] != '\0' && std::strchr("HLPXEsx", word[1]) != nullptr && word[2] == '\0';
}

// -path PATTERN for an entry at least n levels below a start path: the
// start made literal for -path, then n times "/?*".
const char* below_pattern(const char* start, int n)
{
    size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == '/')
        --length;
    char pattern[8192];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        if (used + 2 >= sizeof pattern)
            too_long();
        if (std::strchr("\\*?[", start[i]) != nullptr)
            pattern[used++] = '\\';
        pattern[used++] = start[i];
    }
    for (int i = 0; i < n; ++i) {
        if (used + 3 >= sizeof pattern)
            too_long();
        pattern[used++] = '/';
        pattern[used++] = '?';
        pattern[used++] = '*';
    }
    return keep(pattern, used);
}

// The test "at least n levels below a start path", as words.
void add_below(char** starts, int start_count, int n)
{
    if (n == 0) {
        add("-true");
        return;
    }
    add("(");
    for (int i = 0; i < start_count; ++i) {
        if (i > 0)
            add("-o");
        add("-path");
        add(below_pattern(starts[i], n));
    }
    add(")");
}

// TEXT as a number in BASE (8 or 10), digits alone; false for anything else.
bool number(const char* text, int base, long* value)
{
    if (*text == '\0')
        return false;
    for (const char* d = text; *d != '\0'; ++d)
        if (*d < '0' || *d >= '0' + base)
            return false;
    *value = std::strtol(text, nullptr, base);
    return true;
}

bool depth_test(const char* word, char* sign, long* n)
{
    *sign = '\0';
    if (*word == '+' || *word == '-')
        *sign = *word++;
    return number(word, 10, n);
}

// The Mac's modes where an ACL entry was laid: "DEVICE:INODE<tab>MODE<tab>ENTRY".
struct Marked {
    const char* inode;
    long mode;
};
Marked marked[256];
int marked_count = 0;

void read_acl_marks()
{
    FILE* file = std::fopen("/.sim/config/acl", "r");
    if (file == nullptr)
        return;
    char line[4096];
    while (marked_count < 256 && std::fgets(line, sizeof line, file) != nullptr) {
        char* tab = std::strchr(line, '\t');
        if (tab == nullptr)
            continue;
        *tab = '\0';
        const char* colon = std::strchr(line, ':');
        const char* inode = colon ? colon + 1 : line;
        marked[marked_count].inode = keep(inode, std::strlen(inode));
        marked[marked_count].mode = std::strtol(tab + 1, nullptr, 8);
        ++marked_count;
    }
    std::fclose(file);
}

// Whether -perm TEST holds for MODE; false when TEST is not an octal one.
bool perm_form(const char* test, char* form, long* bits)
{
    *form = '=';
    if (*test == '-' || *test == '/' || *test == '+')
        *form = *test++;
    return number(test, 8, bits);
}

bool perm_holds(char form, long bits, long mode)
{
    if (form == '-')
        return (mode & bits) == bits;
    if (form == '/' || form == '+')
        return (mode & bits) != 0;
    return mode == bits;
}

// "-perm TEST", answered from the Mac's mode for each marked entry:
// ( ( -inum I -true|-false ) -o ... ( ! -inum I ... -perm TEST ) )
void add_perm(const char* test)
{
    char form;
    long bits;
    if (marked_count == 0 || !perm_form(test, &form, &bits)) {
        add("-perm");
        add(test);
        return;
    }
    add("(");
    for (int i = 0; i < marked_count; ++i) {
        add("(");
        add("-inum");
        add(marked[i].inode);
        add(perm_holds(form, bits, marked[i].mode) ? "-true" : "-false");
        add(")");
        add("-o");
    }
    add("(");
    for (int i = 0; i < marked_count; ++i) {
        add("!");
        add("-inum");
        add(marked[i].inode);
    }
    add("-perm");
    add(test);
    add(")");
    add(")");
}

void write_all(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// GNU's "find: 'PATH': REASON" in BSD's words, "find: PATH: REASON" (the
// last "': " ends the path, as a greedy match takes it).
void write_message(const char* line, size_t length)
{
    constexpr const char prefix[] = "find: '";
    constexpr size_t prefix_length = sizeof prefix - 1;
    if (length >= prefix_length + 3 && std::strncmp(line, prefix, prefix_length) == 0) {
        for (size_t end = length - 3 + 1; end-- > prefix_length;) {
            if (std::strncmp(line + end, "': ", 3) == 0) {
                write_all(2, "find: ", 6);
                write_all(2, line + prefix_length, end - prefix_length);
                write_all(2, ": ", 2);
                write_all(2, line + end + 3, length - end - 3);
                return;
            }
        }
    }
    write_all(2, line, length);
}

char* slashed[max_words];
int slashed_count = 0;

// A line of GNU's output under a start path given with a trailing "/", as
// fts gives it: that start, one more "/", and the rest.
void write_output(const char* line, size_t length)
{
    const size_t content = length > 0 && line[length - 1] == '\n' ? length - 1 : length;
    for (int i = 0; i < slashed_count; ++i) {
        const size_t start = std::strlen(slashed[i]);
        if (content > start && std::strncmp(line, slashed[i], start) == 0) {
            write_all(1, slashed[i], start);
            write_all(1, "/", 1);
            write_all(1, line + start, length - start);
            return;
        }
    }
    write_all(1, line, length);
}

// Reads what a pipe holds, and hands each whole line (with its line end) to
// deliver; at the end, a last line without one.
struct Lines {
    int fd;
    void (*deliver)(const char*, size_t);
    char buffer[65536];
    size_t held;
    bool open;
};

void drain(Lines* lines)
{
    const ssize_t got = read(lines->fd, lines->buffer + lines->held, sizeof lines->buffer - lines->held);
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0) {
        if (lines->held > 0)
            lines->deliver(lines->buffer, lines->held);
        lines->held = 0;
        lines->open = false;
        close(lines->fd);
        return;
    }
    lines->held += static_cast<size_t>(got);
    size_t from = 0;
    for (size_t i = 0; i < lines->held; ++i) {
        if (lines->buffer[i] == '\n') {
            lines->deliver(lines->buffer + from, i + 1 - from);
            from = i + 1;
        }
    }
    if (from == 0 && lines->held == sizeof lines->buffer) { // a line longer than the buffer, as it comes
        lines->deliver(lines->buffer, lines->held);
        from = lines->held;
    }
    std::memmove(lines->buffer, lines->buffer + from, lines->held - from);
    lines->held -= from;
}

Lines errors;
Lines output;

// The post-order walk, "-depth" with no level after it, goes before the
// expression, as GNU wants it.
void add_post_order(int argc, char** argv, int from)
{
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "-depth") != 0)
            continue;
        char sign;
        long n;
        if (!(i + 1 < argc && depth_test(argv[i + 1], &sign, &n))) {
            add("-depth");
            return;
        }
        ++i;
    }
}

// One word (or two) of the expression at ARGV[AT], as GNU's; the next's index.
int add_expression_word(int argc, char** argv, int at, char** starts, int start_count)
{
    char sign;
    long n;
    if (std::strcmp(argv[at], "-depth") == 0 && at + 1 < argc && depth_test(argv[at + 1], &sign, &n)) {
        if (sign == '\0') {
            add("(");
            add_below(starts, start_count, static_cast<int>(n));
            add("!");
            add_below(starts, start_count, static_cast<int>(n + 1));
            add(")");
        } else if (sign == '+') {
            add_below(starts, start_count, static_cast<int>(n + 1));
        } else {
            add("!");
            add_below(starts, start_count, static_cast<int>(n));
        }
        return at + 2;
    }
    if (std::strcmp(argv[at], "-depth") == 0)
        return at + 1;
    if (std::strcmp(argv[at], "-perm") == 0 && at + 1 < argc) {
        add_perm(argv[at + 1]);
        return at + 2;
    }
    add(argv[at]);
    return at + 1;
}

// Both pipes, each line as it comes, until GNU find has closed them.
void pass_lines()
{
    while (errors.open || output.open) {
        pollfd watched[2];
        Lines* which[2];
        int count = 0;
        for (Lines* lines : {&errors, &output}) {
            if (lines->open) {
                watched[count] = {lines->fd, POLLIN, 0};
                which[count++] = lines;
            }
        }
        if (poll(watched, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < count; ++i)
            if (watched[i].revents != 0)
                drain(which[i]);
    }
}

// BSD's command line, parsed: the options before the start paths, the start
// paths, and where the expression begins.
struct Command {
    int argc;
    char** argv;
    int options;   // argv[1 .. options] are -H, -x and the like
    char** starts; // the start paths
    int start_count;
    int expression; // argv[expression ..]
};

bool parse(int argc, char** argv, Command* command)
{
    int at = 1;
    while (at < argc && is_start_option(argv[at]))
        ++at;
    command->argc = argc;
    command->argv = argv;
    command->options = at - 1;
    command->starts = argv + at;
    command->start_count = 0;
    while (at < argc && argv[at][0] != '-' && std::strcmp(argv[at], "(") != 0 && std::strcmp(argv[at], "!") != 0) {
        ++command->start_count;
        ++at;
    }
    command->expression = at;
    if (command->start_count == 0) {
        std::fputs("usage: find [-H | -L | -P] [-EXdsx] [-f path] path ... [expression]\n", stderr);
        return false;
    }
    return true;
}

// GNU find's command line, in words, for the start paths STARTS (some of
// the command's); those given with a trailing "/" in slashed.
void translate(const Command& command, char** starts, int start_count, int marks_end)
{
    word_count = 0;
    arena_used = marks_end;
    slashed_count = 0;
    add("find");
    for (int i = 1; i <= command.options; ++i) {
        const char option = command.argv[i][1];
        if (option == 'x')
            add("-xdev");
        else if (option == 'H' || option == 'L' || option == 'P')
            add(command.argv[i]);
    }
    for (int i = 0; i < start_count; ++i) {
        add(starts[i]);
        const size_t length = std::strlen(starts[i]);
        if (length > 1 && starts[i][length - 1] == '/')
            slashed[slashed_count++] = starts[i];
    }
    add_post_order(command.argc, command.argv, command.expression);
    for (int at = command.expression; at < command.argc;)
        at = add_expression_word(command.argc, command.argv, at, starts, start_count);
    words[word_count] = nullptr;
}

// Whether one start path lies inside another, so that GNU's -path cannot
// tell which start path an entry's levels count from.
bool nested(const Command& command)
{
    for (int i = 0; i < command.start_count; ++i) {
        const char* outer = command.starts[i];
        size_t length = std::strlen(outer);
        while (length > 0 && outer[length - 1] == '/')
            --length;
        for (int j = 0; j < command.start_count; ++j) {
            const char* inner = command.starts[j];
            if (i != j && std::strncmp(inner, outer, length) == 0 && (inner[length] == '/' || inner[length] == '\0'))
                return true;
        }
    }
    return false;
}

bool has_depth_test(const Command& command)
{
    for (int at = command.expression; at + 1 < command.argc; ++at) {
        char sign;
        long n;
        if (std::strcmp(command.argv[at], "-depth") == 0 && depth_test(command.argv[at + 1], &sign, &n))
            return true;
    }
    return false;
}

// GNU find, its messages and (where a start path ends in "/") its output
// through this process; its status.
int run_gnu_find()
{
    int error_pipe[2];
    int output_pipe[2] = {-1, -1};
    if (pipe(error_pipe) != 0 || (slashed_count > 0 && pipe(output_pipe) != 0)) {
        std::perror("find: pipe");
        return 1;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("find: fork");
        return 1;
    }
    if (child == 0) {
        dup2(error_pipe[1], 2);
        close(error_pipe[0]);
        close(error_pipe[1]);
        if (slashed_count > 0) {
            dup2(output_pipe[1], 1);
            close(output_pipe[0]);
            close(output_pipe[1]);
        }
        setenv("LC_ALL", "C", 1);
        execv("/.host-usr/bin/find", const_cast<char* const*>(words));
        std::fprintf(stderr, "find: /.host-usr/bin/find: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(error_pipe[1]);
    errors = {error_pipe[0], write_message, {}, 0, true};
    output.open = false;
    if (slashed_count > 0) {
        close(output_pipe[1]);
        output = {output_pipe[0], write_output, {}, 0, true};
    }
    pass_lines();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    Command command;
    if (!parse(argc, argv, &command))
        return 1;
    if (access("/.sim/config/acl", F_OK) == 0)
        read_acl_marks();
    const int marks_end = arena_used;
    // BSD counts an entry's levels from the start path it is walked from;
    // where one start path lies inside another, each is walked alone, one
    // after another, as BSD walks them.
    if (command.start_count > 1 && has_depth_test(command) && nested(command)) {
        int status = 0;
        for (int i = 0; i < command.start_count; ++i) {
            translate(command, command.starts + i, 1, marks_end);
            const int one = run_gnu_find();
            if (one != 0)
                status = one;
        }
        return status;
    }
    translate(command, command.starts, command.start_count, marks_end);
    return run_gnu_find();
}
