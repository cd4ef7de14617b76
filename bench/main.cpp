#include "BenchCommand.h"

#include <QCoreApplication>

#ifdef TARNWELL_BENCH_GL
#include "RenderGLBench.h"
#include "render/gl/OpenGLSetup.h"

#include <QGuiApplication>
#endif

#include <cstdio>
#include <memory>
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

// OpenGL work needs a QGuiApplication made after the shared-context setup;
// everything else runs headless.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char *argv[])
{
#ifdef TARNWELL_BENCH_GL
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (benchNeedsOpenGL(arguments)) {
        prepareOpenGL();
        return std::make_unique<QGuiApplication>(argc, argv);
    }
#endif
    return std::make_unique<QCoreApplication>(argc, argv);
}

int main(int argc, char *argv[])
{
    const auto application = makeApplication(argc, argv);
    QStringList arguments = application->arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString name = arguments.takeFirst();
    for (const auto &command : commands())
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    return usage();
}
