// Replays a seed corpus through a fuzz target's body, without the fuzzer: every regular file of
// the folder whose name matches the pattern, in name order. A broken invariant aborts the
// program (the test fails); the name of the input runs before it on stderr.
//
//   fuzz_replay_<target> <seed folder> [name pattern (fnmatch), default "*"]
//
// Exit status: 0 when every input ran, 2 on a usage error or when no input matched.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <seed folder> [name pattern]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const char* pattern = argc > 2 ? argv[2] : "*";
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            struct stat st {};
            if (name[0] != '.' && fnmatch(pattern, name.c_str(), 0) == 0 &&
                stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "no input matches %s/%s\n", folder.c_str(), pattern);
        return 2;
    }
    for (const std::string& name : names) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s (%zu bytes)\n", name.c_str(), bytes.size());
        std::fflush(stderr);
        // A vector of its own size, so that a read past the end is not hidden by slack.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", names.size());
    return 0;
}
