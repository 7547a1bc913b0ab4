// The benchmark's floor: hands recorded command texts to the shell one after
// another, each in its recorded working folder, and does nothing else. Its
// input is what the simulated Mac's /bin/sh recorded for a run of the tool:
// one line a text, "folder<TAB>text".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char recorded[1 << 16];

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FILE* input = std::fopen(argv[1], "r");
    if (input == nullptr)
        return 2;
    const size_t length = std::fread(recorded, 1, sizeof recorded - 1, input);
    std::fclose(input);
    char* line = recorded;
    while (line < recorded + length) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        char* tab = std::strchr(line, '\t');
        if (tab != nullptr) {
            *tab = '\0';
            (void)chdir(line);
            (void)std::system(tab + 1);
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return 0;
}
