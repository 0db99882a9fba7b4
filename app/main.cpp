// Kestrane: the program's entry. It grows into the application object as the windows land.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstring>
#include <cstdio>

#include "foundation/text.h"
#include "platform/qtuiseam.h"
#include "resources/resources.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestrane %s\n", KST_VERSION_TEXT);
            return 0;
        }
    }
    KstRegisterMainResources();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    InstallQtUiSeam();

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Kestrane"));
    CWideText folder;
    folder.LoadString(nullptr, 4335);
    auto* label = new QLabel(QString::fromUtf16(folder.Get()), &frame);
    label->setAlignment(Qt::AlignCenter);
    frame.setCentralWidget(label);
    frame.resize(1024, 720);
    frame.show();
    return app.exec();
}
