/*
 * Runs a test body in a forked child on Unix and collects what it records, and provides small file
 * helpers for checking whether files survived a fault. RunInChild forks and the child runs the
 * body. The child then sends its facts object as compact JSON through a pipe and leaves with
 * _exit. The parent reads the pipe until end of file or the timeout, reaps the child, and reports
 * a kill, a signal, a non-zero exit or a recorded "uncaught" entry as Trouble. Without fork, each
 * fork-related function reports that it cannot act.
 */
#include "faulttools.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <exception>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Fault {

#ifdef Q_OS_UNIX
bool CanFork() {
    return true;
}

TChild RunInChild(const std::function<void(QJsonObject& facts)>& body, int timeoutMs) {
    TChild result;
    int fds[2];
    // Made before the fork so both processes share it. Each side closes the end it does not use,
    // so the parent sees end of file once the child closes fds[1].
    if (pipe(fds) != 0) {
        result.Trouble = QStringLiteral("pipe failed");
        return result;
    }
    // The child inherits the event loop's wake-up descriptor. A wake-up
    // pending at the fork could be taken by the child and leave this
    // process's loop deaf to the events posted after it: take it first.
    QCoreApplication::processEvents();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        result.Trouble = QStringLiteral("fork failed");
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        QJsonObject facts;
        try {
            body(facts);
        } catch (const std::exception& e) {
            // The exception becomes a fact instead of escaping, so the child still writes its JSON
            // and exits with 0; the parent then turns the entry into Trouble.
            facts[QStringLiteral("uncaught")] = QString::fromLocal8Bit(e.what());
        } catch (...) {
            facts[QStringLiteral("uncaught")] = QStringLiteral("an exception of unknown type");
        }
        // Wake-ups the child left behind would reach the parent's loop.
        QCoreApplication::processEvents();
        // A pipe is not a file: the size limit does not apply to it.
        const QByteArray json = QJsonDocument(facts).toJson(QJsonDocument::Compact);
        const char* p = json.constData();
        qsizetype left = json.size();
        // write may take only part of the buffer, so the loop advances past what was sent. It
        // retries on EINTR and stops on any other failure, leaving the parent with shorter JSON.
        while (left > 0) {
            const ssize_t n = write(fds[1], p, size_t(left));
            if (n <= 0 && errno != EINTR) {
                break;
            }
            if (n > 0) {
                p += n;
                left -= n;
            }
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    QByteArray json;
    int waited = 0;
    bool eof = false;
    while (!eof && waited < timeoutMs) {
        pollfd pfd{fds[0], POLLIN, 0};
        // Only polls that saw no data add to waited, in 100 ms steps: timeoutMs 120000 allows 1200
        // quiet polls. A child that keeps writing slowly is not cut off.
        const int ready = poll(&pfd, 1, 100);
        if (ready == 0) {
            waited += 100;
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            json.append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            eof = true;
        }
    }
    close(fds[0]);
    if (!eof) {
        // Killing the child lets waitpid below return. Because Trouble is already set, the SIGKILL
        // status is not reported as a second cause.
        kill(child, SIGKILL);
        result.Trouble = QStringLiteral("the child did not finish within %1 ms").arg(timeoutMs);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (result.Trouble.isEmpty()) {
        if (WIFSIGNALED(status)) {
            result.Trouble = QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status));
        } else if (WEXITSTATUS(status) != 0) {
            result.Trouble = QStringLiteral("the child exited with %1").arg(WEXITSTATUS(status));
        }
    }
    // JSON that cannot be parsed gives an empty object, so Facts can be empty while Trouble is
    // empty too.
    result.Facts = QJsonDocument::fromJson(json).object();
    if (result.Trouble.isEmpty() && result.Facts.contains(QStringLiteral("uncaught"))) {
        result.Trouble = QStringLiteral("uncaught exception: ") +
                         result.Facts.value(QStringLiteral("uncaught")).toString();
    }
    return result;
}

void LimitFileSize(qint64 bytes) {
    rlimit limit{};
    // Only the soft limit changes, and the hard limit read here is kept. That lets
    // LiftFileSizeLimit raise the soft limit back to it later.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

void LiftFileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool PermissionsEnforced() {
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    // Makes a folder that the owner may read and enter but not write, then tries to create a file
    // inside it. If the file can be created, the permission was not enforced.
    if (!QDir().mkdir(locked) ||
        !QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner)) {
        return false;
    }
    QFile probe(locked + QStringLiteral("/probe"));
    const bool written = probe.open(QIODevice::WriteOnly);
    probe.close();
    // Write permission is given back so that QTemporaryDir can remove the folder when dir goes out
    // of scope.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return !written;
}
#else
bool CanFork() {
    return false;
}
TChild RunInChild(const std::function<void(QJsonObject&)>&, int) {
    return {QStringLiteral("no fork here"), {}};
}
void LimitFileSize(qint64) {}
void LiftFileSizeLimit() {}
bool PermissionsEnforced() {
    return false;
}
#endif

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QString Digest(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return QStringLiteral("missing");
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("unreadable");
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString Relative(QString message, const QString& folder, const QString& placeholder) {
    // The native form is replaced first, then the form as given. On Unix the two are the same
    // string, so the second pass finds nothing.
    message.replace(QDir::toNativeSeparators(folder), placeholder);
    return message.replace(folder, placeholder);
}

} // namespace Fault
