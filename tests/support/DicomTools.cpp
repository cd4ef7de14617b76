/*
 * Runs command-line tools for the tests and turns their merged output into values a test can
 * compare, with small helpers that put bytes on disk and read them back. A rendering check goes
 * through dcm2pnm to a PNG, then through a Python script that prints its pixels as text, and ends
 * in a byte count of differences. Failures come back as values, not exceptions, and the tool's
 * output goes to stderr when a rendering step exits with an error.
 */
#include "support/DicomTools.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <iostream>

namespace dicomtest {

ToolResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    // A tool that starts but overruns its 60 s takes this path too, and its partial output is
    // dropped. The wait after kill() lets the child end before QProcess is destroyed; exitCode
    // keeps its default of -1.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("could not run ") + program;
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // A crashed process has no meaningful exit code, so -1 makes it fail the callers' tests for 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString writeFile(const QTemporaryDir &folder, const QString &name, const Bytes &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

bool writeFileAt(const QString &path, const Bytes &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const auto size = qint64(bytes.size());
    return file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char *>(bytes.data()), size) == size;
}

std::optional<Bytes> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

QStringList dciodvfyErrors(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("dciodvfy"), {path});
    // Matches the text runTool writes on failure. Without this check a tool that never ran would
    // give no "Error" lines and pass as a valid file.
    if (result.output.startsWith(QStringLiteral("could not run")))
        return {result.output};
    QStringList errors;
    for (const QString &line : result.output.split(u'\n'))
        if (line.startsWith(QStringLiteral("Error")))
            errors.append(line);
    return errors;
}

std::optional<PngPixels> readPng(const QString &path)
{
    const QString script = QStringLiteral(TARNWELL_TEST_DIR "/support/tools/png_pixels.py");
    const ToolResult result = runTool(QStringLiteral("python3"), {script, path});
    const QStringList lines = result.output.trimmed().split(u'\n');
    if (result.exitCode != 0 || lines.size() != 2) {
        std::cerr << "png_pixels.py: " << result.output.left(500).toStdString() << '\n';
        return std::nullopt;
    }
    const QStringList size = lines[0].split(u' ');
    if (size.size() != 2)
        return std::nullopt;
    PngPixels pixels;
    pixels.width = size[0].toInt();
    pixels.height = size[1].toInt();
    const QByteArray rgb = QByteArray::fromHex(lines[1].trimmed().toLatin1());
    pixels.rgb.assign(rgb.begin(), rgb.end());
    // toInt gives 0 for bad text and fromHex skips invalid characters, so damage shows up here as
    // a wrong size: 2 × 2 pixels need 12 bytes.
    if (pixels.rgb.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 3)
        return std::nullopt;
    return pixels;
}

std::size_t mismatchesAgainstBGRA(const PngPixels &pixels, const std::uint8_t *bgra)
{
    std::size_t mismatches = 0;
    // Expects bgra rows without padding, 4 bytes a pixel. The index 2 - c reverses the colour
    // order: for pixel 1, red is rgb[3] against bgra[6]. Alpha is not compared.
    for (std::size_t i = 0; i < std::size_t(pixels.width) * std::size_t(pixels.height); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            mismatches += pixels.rgb[i * 3 + c] != bgra[i * 4 + 2 - c];
    return mismatches;
}

std::optional<PngPixels> renderedByDcmtk(const QString &dicomPath, const QString &pngPath)
{
    const ToolResult result = runTool(QStringLiteral("dcm2pnm"), {QStringLiteral("--write-png"), QStringLiteral("--nointerlace"), dicomPath, pngPath});
    if (result.exitCode != 0) {
        std::cerr << "dcm2pnm: " << result.output.toStdString() << '\n';
        return std::nullopt;
    }
    return readPng(pngPath);
}

} // namespace dicomtest
