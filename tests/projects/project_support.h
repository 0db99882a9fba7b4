// A project document on its own: a host that holds the page collection and records what the
// document asked of it, and helpers that build pages, captures and PNG bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "projects/projectdoc.h"
#include "tests/support/test_env.h"

// A local date and time.
inline CDateTimeValue Stamp(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st{};
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(d);
    st.wHour = uint16_t(h);
    st.wMinute = uint16_t(mi);
    st.wSecond = uint16_t(s);
    CDateTimeValue v;
    v.FromSystemTime(st, true);
    return v;
}

class CTestProjectHost : public CProjectHost {
public:
    CTestProjectHost() : m_pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return m_pages; }
    void PageLoaded(CPageRecord* page) override
    {
        m_loaded.push_back(page);
        if (m_onPageLoaded)
            m_onPageLoaded(page);
    }
    void ProjectLoaded(unsigned command, bool complete) override { m_loads.push_back({command, complete}); }
    void PushProjectStatus(unsigned id) override { m_status.push_back(id); }

    CPageCollection m_pages;
    std::vector<CPageRecord*> m_loaded;
    std::vector<std::pair<unsigned, bool>> m_loads;
    std::vector<unsigned> m_status;
    std::function<void(CPageRecord*)> m_onPageLoaded;
};

// A document with its host; the collection belongs to the document's project.
struct CTestProject {
    CTestProject() : doc(&host) { host.m_pages.m_project = &doc; }
    ~CTestProject() { doc.RemoveAllPages(); }

    CPageRecord* AddPage(const char16_t* address, bool saved = true)
    {
        auto* page = new CPageRecord(&doc, address, saved);
        host.m_pages.AddPage(page);
        return page;
    }
    CPageCollection& Pages() { return host.m_pages; }
    int Count() const { return const_cast<CTestProjectHost&>(host).m_pages.GetPageCount(); }
    CPageRecord* Page(int i) { return host.m_pages.GetPage(i); }

    CTestProjectHost host;
    CProjectDocument doc;
};

// PNG bytes of a w x h image filled with one colour.
inline std::vector<uint8_t> MakePng(int w, int h, unsigned rgb = 0xFF0000)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void SetImage(CPageCapture& capture, const std::vector<uint8_t>& png, int w, int h)
{
    capture.m_image.Free();
    capture.m_image.Append(png.data(), static_cast<int>(png.size()));
    capture.m_width = w;
    capture.m_height = h;
}

inline CPageCapture* AddItemCapture(CPageRecord* page, const char16_t* key, const std::vector<uint8_t>* png,
                                    const char16_t* description = u"", int selection = 2)
{
    auto* capture = new CPageCapture(page, key);
    if (png != nullptr)
        SetImage(*capture, *png, 2, 3);
    capture->m_description = description;
    capture->m_selection = selection;
    page->m_itemCaptures.Add(capture);
    return capture;
}

// A fresh folder under the test root.
inline std::string NewTestFolder(const char* name)
{
    static int serial = 0;
    std::string folder = TestRoot() + "/" + name + std::to_string(++serial) + "/";
    MakeDirectoryChain(WidePath(folder));
    return folder;
}

inline CWideText W(const std::string& utf8) { return WidePath(utf8); }

inline std::string N(const CWideText& text) { return NativePath(text); }
