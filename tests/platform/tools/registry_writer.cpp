// Test helper: a second process that writes the registry file. It waits for
// one line on standard input (so that the test can start several writers at
// once), then writes Count values Prefix0 .. Prefix<Count-1> under Key and
// exits 0 when every write reported success.
//
//   registry_writer <file> <key> <prefix> <count>

#include "platform/Registry.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: registry_writer <file> <key> <prefix> <count>\n");
        return 2;
    }
    platform::Registry reg(QString::fromLocal8Bit(argv[1]));
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int count = std::atoi(argv[4]);

    std::string go;
    std::getline(std::cin, go);

    int failed = 0;
    for (int i = 0; i < count; ++i)
        if (!reg.Write(key, prefix + QString::number(i), prefix + QStringLiteral("-value-") + QString::number(i)))
            ++failed;
    if (failed)
        std::fprintf(stderr, "%d writes failed\n", failed);
    return failed ? 1 : 0;
}
