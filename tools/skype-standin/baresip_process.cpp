// SPDX-License-Identifier: GPL-3.0-or-later

#include "baresip_process.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>

#include <csignal>

#include <sys/prctl.h>

namespace standin {
namespace {

// The result is false when the file cannot be opened or not every byte is written; the outcome of
// setPermissions is not checked.
bool WritePrivateFile(const QString& path, const std::string& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Owner only: the account line may hold a password.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(content.data(), static_cast<qint64>(content.size())) == static_cast<qint64>(content.size());
}

}  // namespace

// The directories are tried in this order, and the first one that holds ctrl_tcp.so is returned.
std::string BaresipModuleDirectory() {
    for (const char* dir : {"/usr/lib/baresip/modules", "/usr/local/lib/baresip/modules",
                            "/usr/lib/x86_64-linux-gnu/baresip/modules", "/usr/lib/aarch64-linux-gnu/baresip/modules"})
        if (QFile::exists(QString::fromLatin1(dir) + "/ctrl_tcp.so")) return dir;
    return {};
}

// Binding to port 0 makes the system assign a free port. The probe closes on return, so another
// process may take the port before baresip binds it.
int FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// For finished, a crash exit and a normal exit get different texts. From errorOccurred, only
// FailedToStart is passed on, because in that case no finished signal follows. Both stay silent
// during Stop() and when no onEnd_ is set.
BaresipProcess::BaresipProcess(QObject* parent) : QObject(parent) {
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (stopping_ || !onEnd_) return;
        onEnd_(status == QProcess::CrashExit ? "baresip was killed or crashed"
                                             : "baresip ended with exit code " + std::to_string(code));
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || stopping_ || !onEnd_) return;
        onEnd_("cannot run baresip (" + process_.errorString().toStdString() +
               "); install the Debian package baresip-core");
    });
}

BaresipProcess::~BaresipProcess() { Stop(); }

bool BaresipProcess::Start(const BaresipSetup& setup, const std::string& accountLine, std::string& error,
                           std::function<void(const std::string& why)> onEnd) {
    // The QTemporaryDir is created along with this object; it is invalid when that failed.
    if (!directory_.isValid()) {
        error = "cannot make a private directory for baresip";
        return false;
    }
    const QString dir = directory_.path();
    // Both files are written before onEnd_ is kept or anything is started, so a failure here
    // leaves no process and no end callback.
    if (!WritePrivateFile(dir + "/config", BaresipConfigText(setup)) ||
        !WritePrivateFile(dir + "/accounts", accountLine + "\n")) {
        error = "cannot write baresip's configuration in " + dir.toStdString();
        return false;
    }
    onEnd_ = std::move(onEnd);
    process_.setProgram(QStringLiteral("baresip"));
    // -f makes this private directory baresip's configuration directory, where it finds "config"
    // and "accounts".
    process_.setArguments({QStringLiteral("-f"), dir});
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(dir + "/baresip.log");
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // It must not outlive us, even when we are killed.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();
    // True only means the start was requested; a failure to run baresip arrives later through
    // errorOccurred and onEnd_.
    return true;
}

// stopping_ is set before terminate() so that the finished handler does not report this end. The
// call blocks for up to 3 s after SIGTERM and up to 3 s more after SIGKILL.
void BaresipProcess::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    stopping_ = true;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

std::string BaresipProcess::LogTail() const {
    QFile log(directory_.path() + "/baresip.log");
    if (!log.open(QIODevice::ReadOnly)) return {};
    // Only the last 4096 bytes are read, so the first line may begin partway through.
    if (log.size() > 4096) log.seek(log.size() - 4096);
    QStringList lines;
    for (QString line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        // Colour codes and the call status line that redraws itself.
        line.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
        // Only the text after the last '\r' is kept, which is the final redraw of such a line.
        line = line.section(QLatin1Char('\r'), -1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('['))) continue;
        lines << line.left(160);
    }
    // The last three remaining lines are joined with " | ", each cut to 160 characters; of five
    // lines, the third to fifth are kept.
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QStringLiteral(" | ")).toStdString();
}

}  // namespace standin
