// Prints where the settings store of a program in this binary's directory keeps its files: the
// application directory, then the log directory, one per line.
#include "config/ConfigurationManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ConfigurationManager store;
    std::printf("%s\n%s\n", store.applicationDirectory().toUtf8().constData(),
                store.logDirectory().toUtf8().constData());
    return 0;
}
