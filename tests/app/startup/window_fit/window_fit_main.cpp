// Test main for the window-fit test: the offscreen platform with one screen of what a common 1366 × 768 laptop
// screen leaves windows beside a 60-pixel panel (the offscreen platform has no panels, so its screen is the
// available area), set before the application starts.
#include "support/qt_test_run.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("laptop-screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 708,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    return testing_support::runQtTests(argc, argv);
}
