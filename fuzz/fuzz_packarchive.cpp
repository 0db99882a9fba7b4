// Fuzz target: opens the input as a pack archive, streams every entry out, reads every
// attribute, and writes the loaded directory back out and opens that again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/files.h"
#include "foundation/packarchive.h"

namespace {

class CDiscardingArchive final : public CPackArchive {
public:
    bool OnEntryData(void* /*context*/, void* /*user*/, const uint8_t* bytes, size_t count) override
    {
        // Touch every byte so that reads of unset or freed memory show.
        for (size_t i = 0; i < count; ++i)
            m_sum += bytes[i];
        return true;
    }
    unsigned m_sum = 0;
};

// A private folder for the two files of each run; removed at exit. Kept in a plain array so
// that it outlives every destructor run at exit.
char g_Folder[4096];

void RemoveWorkFolder()
{
    unlink((std::string(g_Folder) + "/input.kst").c_str());
    unlink((std::string(g_Folder) + "/rewritten.kst").c_str());
    rmdir(g_Folder);
}

const char* WorkFolder()
{
    if (g_Folder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(g_Folder, sizeof g_Folder, "%s/kst-fuzz-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
        if (mkdtemp(g_Folder) == nullptr)
            std::abort();
        std::atexit(RemoveWorkFolder);
    }
    return g_Folder;
}

bool SaveInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void Exercise(CDiscardingArchive& archive)
{
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        int detail = 0;
        archive.ReadEntry(nullptr, nullptr, archive.GetEntry(i), &detail);
    }
    for (int i = 0; i < archive.GetAttributeCount(); ++i) {
        CPackAttribute* record = archive.GetAttribute(i);
        int length = 0;
        const uint8_t* value = archive.GetAttributeValue(record, &length);
        if (value != nullptr) {
            for (int k = 0; k < length; ++k)
                archive.m_sum += value[k];
        }
        CWideText text;
        archive.GetTextAttribute(record->owner, record->type, &text);
        int32_t number = 0;
        archive.GetIntAttribute(record->owner, record->type, &number);
    }
    archive.LowestFreeEntryId();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = std::string(WorkFolder()) + "/input.kst";
    const std::string rewritten = std::string(WorkFolder()) + "/rewritten.kst";
    if (!SaveInput(input, data, size))
        return 0;
    CDiscardingArchive archive;
    if (archive.Open(WidePath(input)) != kPackOk)
        return 0;
    Exercise(archive);

    CFileHandle file;
    if (file.Open(WidePath(rewritten), 1) && archive.WriteDirectory(file) == kPackOk) {
        CDiscardingArchive again;
        if (again.Open(WidePath(rewritten)) == kPackOk)
            Exercise(again);
    }
    return 0;
}
