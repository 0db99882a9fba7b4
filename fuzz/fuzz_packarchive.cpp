// Fuzz target: opens the input as a pack archive, streams every entry out, reads every
// attribute, and writes the loaded directory back out and opens that again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/files.h"
#include "foundation/packarchive.h"
#include "fuzz/fuzzfiles.h"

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
    const std::string input = std::string(FuzzWorkFolder("kst-fuzz")) + "/input.kst";
    const std::string rewritten = std::string(FuzzWorkFolder("kst-fuzz")) + "/rewritten.kst";
    if (!SaveFuzzInput(input, data, size))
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
