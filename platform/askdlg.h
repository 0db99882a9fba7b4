// The program's yes/no(/cancel) question with a "다시 묻지 않기" box.
#pragma once

#include <QDialog>
#include <QSize>

#include "foundation/text.h"

class QCheckBox;
class QLabel;
class QPushButton;

// Control ids of the question's template.
constexpr int IDC_ASK_MESSAGE = 22250;
constexpr int IDC_ASK_DONT_ASK = 22251;

class CAskDlg final : public QDialog {
public:
    static constexpr int kModeYesNoCancel = 3;
    static constexpr int kModeYesNo = 4;

    explicit CAskDlg(QWidget* owner = nullptr);

    void SetMessage(const char16_t* text) { m_message.Set(text); }
    const CWideText& GetMessage() const { return m_message; }
    // 3: Yes/No/Cancel (the default), 4: Yes/No.
    void SetMode(int mode) { m_mode = mode == kModeYesNo ? kModeYesNo : kModeYesNoCancel; }
    int GetMode() const { return m_mode; }
    void SetDontAskAgain(bool on) { m_dontAskAgain = on ? 1 : 0; }
    bool GetDontAskAgain() const { return m_dontAskAgain != 0; }
    // Replace the template's caption and box label (empty: keep them).
    void SetCaption(const char16_t* caption) { m_caption.Set(caption); }
    void SetCheckBoxLabel(const char16_t* label) { m_checkBoxLabel.Set(label); }

    // Asks through the UI seam: IDYES, IDNO or IDCANCEL (a Yes/No question closed without an
    // answer gives IDNO); the box's state is read back.
    int DoModal();

    // The dialog itself, for the seam: builds and shows it and waits for the answer.
    int RunDialog();
    // Builds the controls, sizes the dialog for the message and centres it on the owner.
    void InitDialog();

    // The template's client size at dpi.
    static QSize TemplateSize(int dpi);

protected:
    void reject() override;

private:
    void OnButton(int id);
    // Moves the box's state between the control and the member; false when that failed.
    bool UpdateData(bool save);
    void CenterOnOwner();

    QWidget* m_owner;
    int m_mode = kModeYesNoCancel;
    CWideText m_message;
    int m_dontAskAgain = 0;
    CWideText m_caption;
    CWideText m_checkBoxLabel;
    bool m_initialized = false;
    QLabel* m_text = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_box = nullptr;
};
