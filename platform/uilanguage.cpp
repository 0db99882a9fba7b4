/*
 * Sets Korean as Qt's default locale on every call and installs Qt's Korean translations of its
 * base and web-engine texts once per process.
 */
#include "platform/uilanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QLocale ProgramLocale() { return QLocale(QLocale::Korean, QLocale::SouthKorea); }

bool InstallKoreanLanguage()
{
    // Without an application object nothing changes and the result is false.
    if (!QCoreApplication::instance())
        return false;
    // The engine takes the default locale for its own texts when its context starts.
    QLocale::setDefault(ProgramLocale());
    // The lambda runs once, and later calls return its first result without retrying. The
    // application owns each installed translator, and a translator that fails to load is deleted.
    static const bool loaded = [] {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        bool all = true;
        for (const char* name : {"qtbase", "qtwebengine"}) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(ProgramLocale(), QString::fromLatin1(name), QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
            } else {
                delete translator;
                all = false;
            }
        }
        return all;
    }();
    return loaded;
}
