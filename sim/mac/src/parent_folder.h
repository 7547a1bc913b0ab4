// The folder that holds a path, for the preloaded libraries that judge an
// entry by its folder (sip_eperm.cpp, file_flags.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

// Writes into FOLDER (SIZE bytes) the folder that holds PATH: "." for a bare
// name, "/" for an entry of the root.
inline void parent_folder(char* folder, std::size_t size, const char* path)
{
    std::snprintf(folder, size, "%s", path);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        std::snprintf(folder, size, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
}
