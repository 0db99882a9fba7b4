// Fuzz target: opens the input as a project file (root, pages, children), loads every capture's
// bytes, writes the project to a new file and opens that again: the second read must give the
// same saved pages.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "projects/projectdoc.h"

namespace {

class CFuzzHost final : public CProjectHost {
public:
    CFuzzHost() : pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return pages; }
    CPageCollection pages;
};

char g_Folder[4096];

void RemoveWorkFolder()
{
    for (const char* name : {"/input.kst", "/written.kst", "/sav0.ks~"})
        unlink((std::string(g_Folder) + name).c_str());
    rmdir(g_Folder);
}

const char* WorkFolder()
{
    if (g_Folder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(g_Folder, sizeof g_Folder, "%s/kst-fuzz-project-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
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

int SavedCount(CPageCollection& pages)
{
    int n = 0;
    for (int i = 0; i < pages.GetPageCount(); ++i)
        n += pages.GetPage(i)->m_saved ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = std::string(WorkFolder()) + "/input.kst";
    const std::string written = std::string(WorkFolder()) + "/written.kst";
    if (!SaveInput(input, data, size))
        return 0;
    CFuzzHost host;
    CProjectDocument doc(&host);
    host.pages.m_project = &doc;
    if (doc.Open(WidePath(input), false) == kPackOk) {
        for (int i = 0; i < host.pages.GetPageCount(); ++i) {
            CPageRecord* page = host.pages.GetPage(i);
            doc.LoadCaptureImage(&page->m_pageCapture);
            for (int k = 0; k < page->m_itemCaptures.GetCount(); ++k)
                doc.LoadCaptureImage(page->m_itemCaptures.GetAt(k));
        }
        unlink(written.c_str());
        int detail = 0;
        if (doc.WriteFile(WidePath(written), &detail) == kWriteOk) {
            const int saved = SavedCount(host.pages);
            CFuzzHost again;
            CProjectDocument reread(&again);
            again.pages.m_project = &reread;
            if (reread.Open(WidePath(written), false) != kPackOk || SavedCount(again.pages) != saved)
                std::abort();
            reread.RemoveAllPages();
        }
    }
    doc.RemoveAllPages();
    return 0;
}
