// Helpers of the fault tests: a forked child that can be given a file size
// limit (a disk that fills), and what a test needs to tell whether a file
// survived.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace Fault {

struct TChild {
    // Empty when the child ran its body to the end; otherwise what went
    // wrong with the child itself (a crash, a hang, an exception).
    QString Trouble;
    // What the body recorded.
    QJsonObject Facts;
};

// Whether RunInChild works here (it needs fork and setrlimit).
bool CanFork();
// Runs body in a forked child and returns what it recorded. SIGXFSZ is
// ignored in the child, so that a file that reaches the size limit makes
// write() fail with EFBIG instead of ending the process. The body creates
// every object it uses: the parent's threads do not exist in the child.
TChild RunInChild(const std::function<void(QJsonObject& facts)>& body, int timeoutMs = 120000);
// Inside the child: files may not grow past bytes; and back to the hard limit.
void LimitFileSize(qint64 bytes);
void LiftFileSizeLimit();

// False when the process may write into a folder without write permission
// (run by root): a read-only folder proves nothing then.
bool PermissionsEnforced();

QByteArray ReadFile(const QString& path);
// A digest of the file's bytes; "missing" when there is no such file.
QString Digest(const QString& path);
// Every name in the folder, hidden ones too, sorted.
QStringList Entries(const QString& folder);
// The message with the folder replaced by a placeholder, so that tables of
// expected texts do not depend on where the temporary folder is.
QString Relative(QString message, const QString& folder,
                 const QString& placeholder = QStringLiteral("<dir>"));

} // namespace Fault
