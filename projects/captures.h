// Captures of saved pages: the automatic capture of the whole page taken from the off-screen
// window's pixels, the check of the item keys that name capture sections, the script that
// refreshes one capture section of the result page, and the capture properties dialog.
//
// Capture bytes themselves (lazy loading from the project archive, scaled PNG files) live with
// the page model (CPageCapture::LoadImage, CPageCapture::WritePngFile); the colour pick and the
// area capture in browser/picker.h.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "evaluation/pagemodel.h"
#include "foundation/text.h"

class QPlainTextEdit;
class COffscreenBrowserWnd;

// A white page is captured anyway once this long has passed since its first white finding.
constexpr uint32_t kBlankPageWaitMs = 7500;
// The address and start line of the capture refresh script.
inline constexpr char16_t kCaptureRefreshScriptUrl[] = u"http://dolm/NewKSA.js";

// True when every pixel's blue, green and red bytes are 255 (alpha not looked at) and the first
// white finding (firstWhiteTick, stored now when it is 0) is at most kBlankPageWaitMs old, the
// difference taken across the 32-bit wrap. Any other pixel: false. The tick is never reset.
bool IsPageBufferBlank(const QImage& buffer, uint32_t& firstWhiteTick, uint32_t now);

// What StorePageAutoCapture did.
enum class EAutoCapture {
    kNotReady,  // no pixels, an empty buffer, or the loading animation shows
    kBlank,     // the page is still white: try again later
    kFailed,    // the PNG could not be made: nothing stored
    kStored,    // the page's automatic capture holds the new picture
};

// Takes the page's automatic capture from the page buffer (pixels of the window's page): the
// pixels as red, green, blue rows encoded to a 24-bit PNG become the capture's bytes, width and
// height, and the capture gets a new archive entry (lowest free id). Blank pages wait on the
// window's first-white tick. The caller marks the project modified on kStored.
EAutoCapture StorePageAutoCapture(COffscreenBrowserWnd* window, CPageRecord* page, const QImage& buffer,
                                  bool animationShown, uint32_t now);

// True when key (length characters, -1: up to its end) is, letter case exact, the key of a
// catalogue entry whose findings are judged by hand (the entries that have capture sections).
// Only such keys go into a script text.
bool IsCaptureItemKey(const char16_t* key, int length = -1);

// The result page's capture refresh for one item:
// "NewKSA_Do1st(this, this.document, 'refresh_<key>s', <serial>, '<capture list>', '<serial>');".
// False (out empty) when the key is no capture item key or the list cannot be made.
bool ComposeCaptureRefreshScript(CPageRecord& page, const char16_t* key, uint32_t serial, QString& out);

// The picture of a capture's bytes in memory (nothing is loaded here), opaque, at the size of
// the picture itself: the width and height stored beside it are not trusted, and bytes that
// DecodeCapturePng refuses (not a PNG, or larger than the loader takes) give a small light-grey
// picture of the stored shape. A null image without bytes.
QImage DecodeCaptureImage(const CPageCapture& capture);

// The picture of a capture's bytes in memory (nothing is loaded here) made to fit box (device
// pixels) with its aspect kept, never larger than the picture itself; it is scaled down row by
// row as it is read (DecodeCapturePngScaled), so the whole picture is never held. Bytes that do
// not decode, or a picture over the loader's caps, give a light-grey picture of the stored shape
// within the box. A null image without bytes or with an empty box.
QImage DecodeCaptureThumbnail(const CPageCapture& capture, const QSize& box);

// The thumbnail size in device pixels of area (logical pixels) of widget; empty for an empty area.
QSize ThumbnailDeviceBox(const QWidget& widget, const QRect& area);

// A capture's thumbnail kept at the size it is shown (DecodeCaptureThumbnail). It is known by
// what it was made from: the capture, its archive entry (or its bytes while it has none), its id
// and stored size, and the box. Bytes that the loaded budget gave back are the entry's, so a
// thumbnail already made from them does not read them again.
class CCaptureThumbnail final {
public:
    using Loader = std::function<bool(CPageCapture& capture)>;
    // True when nothing was made yet or capture (null: none) at box is not what the kept
    // thumbnail was made from.
    bool IsStale(const CPageCapture* capture, const QSize& box) const;
    // Makes the thumbnail of capture fitted in box and keeps it: the bytes are made present by
    // load first (read from the project file when needed). No image without a capture, without
    // bytes or with an empty box.
    void Make(CPageCapture* capture, const QSize& box, const Loader& load);
    const QImage& GetImage() const { return m_image; }

private:
    struct Key {
        const void* capture = nullptr;
        const void* entry = nullptr;
        uint32_t id = 0;
        const void* bytes = nullptr;
        size_t count = 0;
        int width = 0;
        int height = 0;
        QSize box;
        bool operator==(const Key& other) const;
    };
    static Key KeyOf(const CPageCapture* capture, const QSize& box);

    Key m_key;
    bool m_made = false;
    QImage m_image;
};

// ---- The capture properties dialog ------------------------------------------------------------

// The capture's picture, stretched with its aspect kept into the largest centred rectangle, the
// margins light grey; an empty grey area without a picture.
class CCapItemView final : public QWidget {
public:
    explicit CCapItemView(QWidget* parent = nullptr);
    // Decodes the capture's PNG bytes (loading them when needed); grey when they do not decode.
    void SetCapture(CPageCapture* capture);
    const QImage& GetImage() const { return m_image; }
    bool HasPicture() const { return m_hasPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_hasPicture = false;
};

// Dialog 2150 "캡쳐 이미지 속성": the capture's picture and its description.
class CCapturePropsDlg final : public QDialog {
public:
    explicit CCapturePropsDlg(QWidget* owner);
    // Fills the picture and the description before the dialog runs.
    void SetCapture(CPageCapture* capture);
    // The description text as edited (exchanged when OK ends the dialog).
    const CWideText& GetDescription() const { return m_description; }
    void SetDescription(const char16_t* text);
    CCapItemView* GetCaptureView() const { return m_view; }
    QPlainTextEdit* GetDescriptionEdit() const { return m_edit; }

    void accept() override;

private:
    CCapItemView* m_view;
    QPlainTextEdit* m_edit;
    CWideText m_description;
};

// Asks for a capture's description: IDOK with *description set, or IDCANCEL.
using CapturePropsPrompt = std::function<int(QWidget* owner, CPageCapture& capture, CWideText& description)>;
// Replaces the prompt (tests); an empty function puts back the dialog. Returns the previous one.
CapturePropsPrompt SetCapturePropsPrompt(CapturePropsPrompt prompt);
// Runs the prompt (or the dialog, modal, owned by owner) with the capture's description first.
int RunCapturePropsDialog(QWidget* owner, CPageCapture& capture, CWideText& description);
