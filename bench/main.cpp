#include "BenchCommand.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

std::vector<BenchCommand> &commands()
{
    static std::vector<BenchCommand> all;
    return all;
}

int usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const auto &command : commands())
        std::fprintf(stderr, "  tarnwell-bench %s %s\n", command.name, command.usage);
    return 2;
}

} // namespace

bool registerBenchCommand(const BenchCommand &command)
{
    commands().push_back(command);
    return true;
}

void printLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString name = arguments.takeFirst();
    for (const auto &command : commands())
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    return usage();
}
