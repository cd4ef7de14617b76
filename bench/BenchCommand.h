#pragma once

// tarnwell-bench commands register themselves here, one source file each, so
// that the executable's main only dispatches.

#include <QStringList>

#include <cstdio>

struct BenchCommand {
    const char *name;
    const char *usage;
    int (*run)(const QStringList &arguments);
};

bool registerBenchCommand(const BenchCommand &command);

#define TARNWELL_BENCH_COMMAND(name, usage, function) \
    static const bool registered_##function = registerBenchCommand({name, usage, function})

// Prints one tab-separated output line.
void printLine(const QString &line);
