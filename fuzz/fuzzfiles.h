// Files of a fuzz target: a private folder for the files of each run, removed with them at
// exit, and the input written there.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Kept in a plain array so that it outlives every destructor run at exit.
inline char g_FuzzFolder[4096];

inline void RemoveFuzzFolder()
{
    if (DIR* dir = opendir(g_FuzzFolder)) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                unlink((std::string(g_FuzzFolder) + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(g_FuzzFolder);
}

// The folder, made on first use under $TMPDIR (or /tmp) with the given name prefix.
inline const char* FuzzWorkFolder(const char* prefix)
{
    if (g_FuzzFolder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(g_FuzzFolder, sizeof g_FuzzFolder, "%s/%s-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp",
                      prefix);
        if (mkdtemp(g_FuzzFolder) == nullptr)
            std::abort();
        std::atexit(RemoveFuzzFolder);
    }
    return g_FuzzFolder;
}

inline bool SaveFuzzInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
