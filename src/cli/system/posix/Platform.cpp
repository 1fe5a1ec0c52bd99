/*
 * Answers the program's platform questions with POSIX calls: output, write checks, the program's
 * folder and loadable modules. The write checks share one helper that turns a failed access() into
 * the system's words, an empty string meaning no refusal. The live line goes through the same
 * flushed write as other text.
 */
#include "cli/system/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {

QString Refusal(const QString& path, int mode)
{
    if (::access(QFile::encodeName(path).constData(), mode) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
// process.
void CliPlatform::PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

void CliPlatform::PreparePictureRuntime()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QString runtime = QDir::tempPath() + QStringLiteral("/km7420t-cli-runtime-") + QString::number(::getuid());
    // The variable is set only once the folder exists and has owner-only permissions (0700).
    if (QDir().mkpath(runtime) &&
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

void CliPlatform::Write(Stream stream, const QString& text)
{
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    std::fputs(text.toUtf8().constData(), file);
    // A live line has no newline, so it could wait in the buffer without this flush.
    std::fflush(file);
}

void CliPlatform::ReplaceLine(const QString& text)
{
    // Carriage return, the text, then erase what an older, longer line left to its right.
    Write(Stream::Error, QLatin1Char('\r') + text + QStringLiteral("\x1b[K"));
}

bool CliPlatform::StandardErrorIsTerminal() { return ::isatty(fileno(stderr)) == 1; }

bool CliPlatform::StandardInputIsTerminal() { return ::isatty(fileno(stdin)) == 1; }

QString CliPlatform::FileWriteRefusal(const QString& path) { return Refusal(path, W_OK); }

// Creating a file in a folder takes search permission as well as write permission.
QString CliPlatform::FolderWriteRefusal(const QString& path) { return Refusal(path, W_OK | X_OK); }

QString CliPlatform::PathNameRefusal(const QString&) { return QString(); }

QString CliPlatform::ProgramFolder()
{
    // The link is resolved to the binary itself, so a start through a symlink still gives the real
    // folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

void* CliPlatform::LoadModule(const QString& path, QString& error)
{
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* module = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason ? QString::fromLocal8Bit(reason) : QString();
    }
    return module;
}

void* CliPlatform::ModuleEntry(void* module, const char* name) { return dlsym(module, name); }
