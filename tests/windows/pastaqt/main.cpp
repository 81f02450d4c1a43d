// Prints, one per line: the program's folder, where Qt looks for plugins and for
// translations, and Qt's own "Cancel" after loading qtbase_pt_BR from there the way the
// window does (Codrex/TApplication.cpp). Exits 1 when the translation does not load.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString traducoes = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    std::printf("%s\n", qPrintable(QCoreApplication::applicationDirPath()));
    std::printf("%s\n", qPrintable(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
    std::printf("%s\n", qPrintable(traducoes));
    QTranslator traducao;
    if (!traducao.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", traducoes))
        return 1;
    QCoreApplication::installTranslator(&traducao);
    std::printf("%s\n", qPrintable(QCoreApplication::translate("QPlatformTheme", "Cancel")));
    return 0;
}
