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
#include "fuzz/fuzzfiles.h"
#include "projects/projectdoc.h"

namespace {

// Hands the project document a page collection that the host itself owns, so the pages a document
// loads can be read back through the host after Open returns.
class CFuzzHost final : public CProjectHost {
public:
    CFuzzHost() : pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return pages; }
    CPageCollection pages;
};

// Counts the pages whose m_saved flag is set; the count taken after writing must match the count
// from reading the written file back.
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
    const std::string input = std::string(FuzzWorkFolder("kst-fuzz-project")) + "/input.kst";
    const std::string written = std::string(FuzzWorkFolder("kst-fuzz-project")) + "/written.kst";
    if (!SaveFuzzInput(input, data, size))
        return 0;
    CFuzzHost host;
    CProjectDocument doc(&host);
    // The collection is pointed back at its document only after the document exists, because the
    // document is built from the host that holds the collection.
    host.pages.m_project = &doc;
    if (doc.Open(WidePath(input), false) == kPackOk) {
        for (int i = 0; i < host.pages.GetPageCount(); ++i) {
            CPageRecord* page = host.pages.GetPage(i);
            doc.LoadCaptureImage(&page->m_pageCapture);
            for (int k = 0; k < page->m_itemCaptures.GetCount(); ++k)
                doc.LoadCaptureImage(page->m_itemCaptures.GetAt(k));
        }
        // The work folder lasts for the whole process, so a file written for an earlier input is
        // removed before WriteFile runs.
        unlink(written.c_str());
        int detail = 0;
        if (doc.WriteFile(WidePath(written), &detail) == kWriteOk) {
            // Counted only after a successful write. If the reread file fails to open or yields a
            // different number of saved pages, the run aborts.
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
