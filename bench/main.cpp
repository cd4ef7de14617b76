#include "BenchCommand.h"

#include <QCoreApplication>

#ifdef TARNWELL_BENCH_GL
#include "RenderGLBench.h"
#include "WindowBench.h"
#include "render/gl/OpenGLSetup.h"

#include <QApplication>
#include <QGuiApplication>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef TARNWELL_BENCH_VIEWS
#include <climits>
#include <unistd.h>
#endif

namespace {

std::vector<BenchCommand> &commands()
{
    static std::vector<BenchCommand> all;
    return all;
}

int usage()
{
    // By name: the order of registration is the order of linking.
    std::vector<BenchCommand> sorted = commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const BenchCommand &a, const BenchCommand &b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(stderr, "usage:\n");
    for (const auto &command : sorted)
        std::fprintf(stderr, "  tarnwell-bench %s %s\n", command.name, command.usage);
    return 2;
}

#ifdef TARNWELL_BENCH_VIEWS
bool isCommandHere(const char *name)
{
    for (const auto &command : commands())
        if (std::strcmp(name, command.name) == 0)
            return true;
    return false;
}

// Runs the executable that holds the commands needing the views, from the
// folder of this one, with the same arguments; returns only when it cannot.
void runViewsExecutable(char *argv[])
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    std::string path(self, std::size_t(length));
    path.erase(path.rfind('/') + 1);
    path += TARNWELL_BENCH_VIEWS;
    ::execv(path.c_str(), argv);
}
#endif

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
    if (benchNeedsWidgets(arguments)) {
        prepareOpenGL();
        return std::make_unique<QApplication>(argc, argv);
    }
    if (benchNeedsOpenGL(arguments)) {
        prepareOpenGL();
        return std::make_unique<QGuiApplication>(argc, argv);
    }
#endif
    return std::make_unique<QCoreApplication>(argc, argv);
}

int main(int argc, char *argv[])
{
#ifdef TARNWELL_BENCH_VIEWS
    // Decided before anything of Qt starts, so that the hand-over costs
    // nothing but the exec. The other executable prints the usage too: it
    // knows every command.
    if (argc < 2 || !isCommandHere(argv[1]))
        runViewsExecutable(argv);
#endif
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
