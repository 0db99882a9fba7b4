/*
 * Implements every seam call with Qt Widgets. Modal boxes and dialogs live on the stack for one
 * call and map their answers back to the IDOK-style codes and Win32-style flags the program passes
 * in. A notice lives on the heap as a child of its owner. Its open state is one dynamic property,
 * shared by the finished handler in ShowNotice, by CNoticeFollower and by CloseNotices, so
 * whichever of them closes the notice first is the only one to act. Paths cross between the two
 * sides through QtPath and ProgramPath, and InstallQtUiSeam registers the single static instance.
 */
#include "platform/qtuiseam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <utility>
#include <vector>

#include "foundation/files.h"
#include "platform/askdlg.h"

namespace {

const char16_t kProgramTitle[] = u"Kestrane";

// A null text becomes an empty QString.
QString Q(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }
QString Q(const CWideText& text) { return QString::fromUtf16(text.Get()); }

// A path of the program (either separator) as Qt takes it.
QString QtPath(const char16_t* path) { return QFile::decodeName(QByteArray::fromStdString(NativePath(path))); }
// The inverse of QtPath: a path Qt returned, turned back into the program's wide form.
CWideText ProgramPath(const QString& path) { return WidePath(QFile::encodeName(path).toStdString()); }

// With no owner, the active window is used; that too may be null, which gives a top-level dialog.
QWidget* OwnerOrActive(QWidget* owner) { return owner ? owner : QApplication::activeWindow(); }

// Set on a notice while it is up; answered or closed by the program it is cleared.
const char kOpenNoticeProperty[] = "kst-open-notice";

// Keeps a notice seen only while its owner is: the box hides with the owner (its tab in the
// background, the window minimised) and comes back with it. A child of the box.
class CNoticeFollower final : public QObject {
public:
    // The follower is a child of the box and is deleted with it, and Qt drops the event filter of
    // a deleted object. So the owner stops being watched once the notice is gone.
    CNoticeFollower(QMessageBox* box, QWidget* owner) : QObject(box), m_box(box) { owner->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        // After an answer or CloseNotices has cleared the property, the owner's Show no longer
        // brings back a box that is only waiting for deleteLater.
        if (!m_box->property(kOpenNoticeProperty).toBool())
            return false;
        if (event->type() == QEvent::Hide)
            m_box->hide();
        else if (event->type() == QEvent::Show)
            m_box->show();
        // Never consumes the event, so the owner still shows and hides as it would without the
        // notice.
        return false;
    }

private:
    QMessageBox* m_box;
};

// One box button: the answer code returned when it is clicked, and its label.
struct ButtonDef {
    int id;
    const char16_t* label;
};

// The buttons of a message-box type, in the order they stand in the box.
std::vector<ButtonDef> ButtonsFor(unsigned type)
{
    const ButtonDef ok{IDOK, u"확인"};
    const ButtonDef cancel{IDCANCEL, u"취소"};
    const ButtonDef yes{IDYES, u"예"};
    const ButtonDef no{IDNO, u"아니오"};
    // Only the low type bits count. MB_OK and any type not listed give a single OK button.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, u"중단"}, {IDRETRY, u"다시 시도"}, {IDIGNORE, u"무시"}};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {{IDRETRY, u"다시 시도"}, cancel};
    case MB_CANCELTRYCONTINUE:
        return {cancel, {IDTRYAGAIN, u"다시 시도"}, {IDCONTINUE, u"계속"}};
    default:
        return {ok};
    }
}

// Adds a widget under everything else in a Qt-drawn file dialog's grid.
bool AddBelow(QFileDialog& dialog, QWidget* widget)
{
    // A dialog whose layout is not a grid cannot take the widget. The widget is then deleted, so
    // the caller must not use it after a false return.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        delete widget;
        return false;
    }
    // Goes in a new row after the last one, spanning every column. Adding it to the layout
    // reparents it to the dialog, which then deletes it.
    grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
    return true;
}

}  // namespace

int CQtUiSeam::MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type)
{
    QMessageBox box(OwnerOrActive(owner));
    // A null caption shows the program's title.
    box.setWindowTitle(Q(caption ? caption : kProgramTitle));
    // Plain text, so a message holding markup shows as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(text));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    // A user icon is the application's window icon, scaled to the style's message-box icon size.
    case MB_USERICON: {
        int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        box.setIconPixmap(QApplication::windowIcon().pixmap(size, size));
        break;
    }
    default:
        break;
    }
    // Either flag only keeps the box above other windows.
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // One role for all keeps the buttons in their own order on every desktop; only Cancel (or
    // a lone OK) answers Esc and the close button, as without it the box cannot be dismissed.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    QAbstractButton* escape = nullptr;
    for (const ButtonDef& def : ButtonsFor(type)) {
        QPushButton* button = box.addButton(Q(def.label), QMessageBox::ActionRole);
        buttons.emplace_back(button, def.id);
        if (def.id == IDCANCEL)
            escape = button;
    }
    // Example: MB_OK gives one OK button with no Cancel, so Esc and the close button press OK and
    // the answer is IDOK.
    if (!escape && buttons.size() == 1)
        escape = buttons.front().first;
    if (escape)
        box.setEscapeButton(escape);
    // The default-button bits give a zero-based index. MB_DEFBUTTON2 (0x100) gives 1, the second
    // button. MB_DEFBUTTON3 with MB_YESNO gives 2, which is past the two buttons, so no default is
    // set.
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size())
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));

    box.exec();
    for (const auto& [button, id] : buttons) {
        if (button == box.clickedButton())
            return id;
    }
    // Reached when the box closed with no button of its own clicked. The answer is IDCANCEL if Esc
    // had a button, else 0.
    return escape ? IDCANCEL : 0;
}

int CQtUiSeam::AskDialog(const CAskRequest& request, bool* dontAskAgain)
{
    CAskDlg dialog(OwnerOrActive(request.owner));
    // Only MB_YESNO gives the two-button mode; every other type, MB_OK included, gets Yes, No and
    // Cancel.
    dialog.SetMode((request.buttons & MB_TYPEMASK) == MB_YESNO ? CAskDlg::kModeYesNo : CAskDlg::kModeYesNoCancel);
    dialog.SetMessage(request.text.Get());
    dialog.SetCaption(request.caption.Get());
    dialog.SetCheckBoxLabel(request.checkBoxLabel.Get());
    dialog.SetDontAskAgain(request.checkBoxState);
    const int answer = dialog.RunDialog();
    // The check box state is written only when the caller asked for it.
    if (dontAskAgain)
        *dontAskAgain = dialog.GetDontAskAgain();
    return answer;
}

bool CQtUiSeam::FileDialog(const CFileDialogRequest& request, CFileDialogResult* result)
{
    QFileDialog dialog(OwnerOrActive(request.owner), Q(request.title));
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Multi-select gives ExistingFiles; otherwise OFN_FILEMUSTEXIST gives ExistingFile, and
    // AnyFile is used when neither flag is set.
    if (request.open)
        dialog.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                           : (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                  : QFileDialog::AnyFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // Qt confirms overwrites by default, so a save without OFN_OVERWRITEPROMPT has to turn that
    // off.
    if (!request.open && !(request.flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (request.flags & OFN_FORCESHOWHIDDEN)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!request.open && !request.defaultExtension.IsEmpty())
        dialog.setDefaultSuffix(Q(request.defaultExtension));

    // The descriptions already name their patterns; the dialog shows only them.
    QStringList names;
    QStringList descriptions;
    // names and descriptions are parallel lists with the same index. filterIndex counts from 1: a
    // value of 2 selects names[1], while 0 or a value past the end leaves Qt's first filter
    // selected.
    for (const CFileFilterEntry& entry : SplitFileFilter(request.filter.Get())) {
        names << Q(FileFilterLabel(entry));
        descriptions << Q(entry.description).simplified();
    }
    if (!names.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setNameFilters(names);
        if (request.filterIndex >= 1 && request.filterIndex <= names.size())
            dialog.selectNameFilter(names[request.filterIndex - 1]);
    }

    if (!request.initialFolder.IsEmpty())
        dialog.setDirectory(QtPath(request.initialFolder.Get()));
    if (!request.initialFile.IsEmpty())
        dialog.selectFile(QtPath(request.initialFile.Get()));

    QCheckBox* box = nullptr;
    if (request.checkBox) {
        // Only the dialog Qt draws itself takes an extra control.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        box = new QCheckBox(Q(request.checkBoxLabel));
        box->setChecked(request.checkBoxState);
        // Without a grid the check box is already deleted. Clearing the pointer makes the result
        // report the request's own state.
        if (!AddBelow(dialog, box))
            box = nullptr;
    }

    // On cancel the result is left untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    // The old paths are cleared only once files were actually chosen.
    result->paths.clear();
    for (const QString& file : files)
        result->paths.push_back(ProgramPath(file));
    // With the details hidden some Qt versions answer the shown part only.
    const QString selected = dialog.selectedNameFilter().simplified();
    // If the selected filter matches neither the full label nor the description, the request's
    // index is returned unchanged.
    result->filterIndex = request.filterIndex;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].simplified() == selected || descriptions[i] == selected) {
            result->filterIndex = i + 1;
            break;
        }
    }
    result->checkBoxState = box ? box->isChecked() : request.checkBoxState;
    return true;
}

bool CQtUiSeam::BrowseFolder(QWidget* owner, const char16_t* title, CWideText* folder)
{
    const QString text = Q(title);
    // Only the first line becomes the window title. For example, "Select\nCurrent: X" gives the
    // title "Select".
    QFileDialog dialog(OwnerOrActive(owner), text.section(QLatin1Char('\n'), 0, 0));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The whole title (it may name the current folder on a second line) goes inside the dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // An empty title adds no label. When AddBelow fails, the label is deleted and the dialog shows
    // without it.
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        AddBelow(dialog, label);
    }
    // folder is both input and output and is dereferenced without a check, so callers must pass a
    // valid pointer. It is changed only when true is returned.
    if (!folder->IsEmpty())
        dialog.setDirectory(QtPath(folder->Get()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return false;
    *folder = ProgramPath(chosen.front());
    return true;
}

bool CQtUiSeam::TextPrompt(QWidget* owner, const char16_t* text, const char16_t* caption, CWideText* value)
{
    // With nowhere to put the answer, no dialog is shown.
    if (!value)
        return false;
    QInputDialog dialog(OwnerOrActive(owner));
    dialog.setWindowTitle(caption ? Q(caption) : QStringLiteral("Kestrane"));
    dialog.setLabelText(Q(text));
    // A page's text: shown as it stands, never read as markup.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(Q(*value));
    dialog.setOkButtonText(QStringLiteral("확인"));
    dialog.setCancelButtonText(QStringLiteral("취소"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString typed = dialog.textValue();
    // Copies the typed UTF-16 units with an explicit length.
    value->Assign(reinterpret_cast<const char16_t*>(typed.utf16()), int(typed.size()));
    return true;
}

// Returns at once. done runs later, at most once, and only when the user closes the box;
// CloseNotices never calls it.
bool CQtUiSeam::ShowNotice(const CNoticeRequest& request, std::function<void(bool checked)> done)
{
    // A child of its owner: it goes with it, and done (held by the connection) with it.
    auto* box = new QMessageBox(OwnerOrActive(request.owner));
    // Non-modal, so input to the owner and the rest of the program keeps working while the notice
    // is up.
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(request.caption.IsEmpty() ? QString::fromUtf16(kProgramTitle) : Q(request.caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(Q(request.text));
    switch (request.icon & MB_ICONMASK) {
    case MB_ICONHAND: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    QPushButton* ok = box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // OK answers both Enter and Esc, so the box can always be closed from the keyboard.
    box->setEscapeButton(ok);
    if (!request.checkBoxLabel.IsEmpty())
        box->setCheckBox(new QCheckBox(Q(request.checkBoxLabel), box));
    // Set before the box is shown. The finished handler, the follower and CloseNotices all read
    // this flag to tell an open notice from a finished one.
    box->setProperty(kOpenNoticeProperty, true);
    // The box is the connection's context, so the connection and the done it holds go away when
    // the box is deleted.
    QObject::connect(box, &QDialog::finished, box, [box, done = std::move(done)](int) {
        if (!box->property(kOpenNoticeProperty).toBool())
            return;  // closed by the program
        box->setProperty(kOpenNoticeProperty, false);
        const bool checked = box->checkBox() && box->checkBox()->isChecked();
        // The deletion is deferred, so the box still exists while done runs.
        box->deleteLater();
        if (done)
            done(checked);
    });
    // A follower is added only for an owner named in the request, not for the active-window
    // fallback.
    if (request.owner)
        new CNoticeFollower(box, request.owner);
    // A notice raised while its owner is hidden is not shown now; the follower shows it when the
    // owner appears.
    if (!request.owner || request.owner->isVisible())
        box->show();
    return true;
}

void CQtUiSeam::CloseNotices(QWidget* owner)
{
    if (!owner)
        return;
    // Notices are direct children of their owner, so only those are searched.
    for (QMessageBox* box : owner->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Skips other message boxes and notices that are already answered.
        if (!box->property(kOpenNoticeProperty).toBool())
            continue;
        // Cleared before hiding, so a finished signal caused by this close finds the flag false
        // and calls no done.
        box->setProperty(kOpenNoticeProperty, false);
        box->hide();
        box->deleteLater();
    }
}

void CQtUiSeam::Beep() { QApplication::beep(); }

QUrl ShellOpenUrl(const char16_t* target)
{
    // Null or empty targets give an invalid URL, which ShellOpen refuses.
    if (!target || !*target)
        return QUrl();
    const QString text = Q(target);
    // An address has a scheme of two or more letters ("c:" is a drive, not a scheme).
    const int colon = text.indexOf(QLatin1Char(':'));
    // "c:\a" has its colon at 1, "readme.txt" has none (-1), and "/x:y" starts with a slash; all
    // three are opened as local paths.
    if (colon < 2 || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
        return QUrl::fromLocalFile(QtPath(target));
    // What looks like an address must be one: it never falls back to a local path.
    const QUrl url(text, QUrl::TolerantMode);
    // The parsed scheme must match the text before the colon, lowercased. "mailto:x" passes, but
    // text whose prefix does not parse as that scheme gives an invalid URL.
    if (!url.isValid() || url.scheme().size() < 2 || url.scheme() != text.left(colon).toLower())
        return QUrl();
    // "http:page" has no host, so it is refused rather than opened.
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && url.host().isEmpty())
        return QUrl();
    return url;
}

bool CQtUiSeam::ShellOpen(const char16_t* target)
{
    const QUrl url = ShellOpenUrl(target);
    // An invalid URL returns false without calling the desktop.
    return url.isValid() && QDesktopServices::openUrl(url);
}

QWidget* CQtUiSeam::GetFocusWindow() { return QApplication::focusWidget(); }

bool CQtUiSeam::IsWindowAlive(QWidget* window)
{
    // The pointer is compared with the live widgets only, never followed.
    return window && QApplication::allWidgets().contains(window);
}

void CQtUiSeam::SetFocusWindow(QWidget* window)
{
    if (!IsWindowAlive(window))
        return;
    // The top-level window is activated first, so the focus set next lands in the active window.
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

void InstallQtUiSeam()
{
    // Built on the first call and kept until exit; later calls register the same instance again.
    static CQtUiSeam seam;
    SetUiSeam(&seam);
}
