// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Kamailio as a test's registrar and proxy on 127.0.0.1 (or an address the
// test names): UDP and TCP on one free port, TLS on another with the
// test's certificate. Users alice (password alicepw) and bob (bobpw)
// register with digest authentication; any other user is told 404. Every
// request it takes is logged as "REQUEST <method> <uri> from <from> over
// <proto>", and each INVITE's body after "INVITE BODY", in a log the test
// can read.

#include "tests/support/process_until.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::testing {

// A self-signed certificate for "localhost" (cert.pem, key.pem in `dir`),
// as Kamailio's TLS port wants one; trusted by nobody unless told.
inline bool MakeLocalhostCertificate(const QString& dir) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"),
                   dir + QStringLiteral("/key.pem"), QStringLiteral("-out"), dir + QStringLiteral("/cert.pem")});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// A port on 127.0.0.1 that was free a moment ago for TCP, and for UDP too
// when asked. Probed without SO_REUSEADDR (which Qt's sockets set), so a
// port an earlier connection still holds in TIME_WAIT is not offered.
inline int FreeTcpPort(bool udpToo = false) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (tcp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        bool free = port != 0;
        if (free && udpToo) {
            const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            free = udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (udp >= 0) close(udp);
        }
        if (tcp >= 0) close(tcp);
        if (free) return port;
    }
    return 0;
}

class KamailioProcess {
public:
    KamailioProcess() = default;
    ~KamailioProcess() { Stop(); }
    KamailioProcess(const KamailioProcess&) = delete;
    KamailioProcess& operator=(const KamailioProcess&) = delete;

    // Listens on `host` (an IPv4 address of this host) instead; before Start.
    void SetHost(const QString& host) { host_ = host; }

    // Starts it and waits until it listens on all three.
    bool Start(const QString& certificate, const QString& key) { return Prepare(certificate, key) && Launch(); }

    // Chooses its ports and writes its configuration; Restart() starts it.
    bool Prepare(const QString& certificate, const QString& key) {
        port_ = FreeTcpPort(true);
        // Two probes in a row may be offered the same port.
        do tlsPort_ = FreeTcpPort();
        while (tlsPort_ == port_ && tlsPort_ != 0);
        if (!dir_.isValid() || port_ == 0 || tlsPort_ == 0) return false;
        const QString tls = dir_.filePath(QStringLiteral("tls.cfg"));
        if (!Write(tls, QStringLiteral("[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                       "require_certificate = no\nprivate_key = %1\ncertificate = %2\n\n"
                                       "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                       "require_certificate = no\n")
                            .arg(key, certificate)))
            return false;
        return Write(dir_.filePath(QStringLiteral("kamailio.cfg")), Config(tls));
    }

    // Ends it: every registration it held is gone with it.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }

    // Starts it again on the same ports, with no registrations; its log goes on.
    bool Restart() {
        Stop();
        return Launch();
    }

    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    std::string Log() const {
        QFile file(LogFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string{};
    }

private:
    bool Launch() {
        const QString config = dir_.filePath(QStringLiteral("kamailio.cfg"));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(LogFile(), QIODevice::Append);
        // -DD: children forked (TCP and TLS need them), the creator in front.
        process_.start(QStringLiteral("kamailio"),
                       {QStringLiteral("-f"), config, QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-Y"),
                        dir_.path(), QStringLiteral("-P"), dir_.filePath(QStringLiteral("kamailio.pid"))});
        if (!process_.waitForStarted(10000)) return false;
        // Ready once its TLS port takes connections.
        return ProcessUntil(
                   [this] {
                       if (process_.state() != QProcess::Running) return true;
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress(host_), static_cast<quint16>(tlsPort_));
                       return probe.waitForConnected(100);
                   },
                   20000) &&
               process_.state() == QProcess::Running;
    }

    QString LogFile() const { return dir_.filePath(QStringLiteral("kamailio.log")); }
    static bool Write(const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    QString Config(const QString& tls) const {
        return QString::fromUtf8(R"cfg(#!KAMAILIO
debug=2
log_stderror=yes
children=2
tcp_children=2
auto_aliases=no
dns=no
rev_dns=no
listen=udp:127.0.0.1:%1
listen=tcp:127.0.0.1:%1
listen=tls:127.0.0.1:%2
alias="localhost"
alias="127.0.0.1"
enable_tls=yes
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tls.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"
modparam("tls", "config", "%3")
modparam("usrloc", "db_mode", 0)
modparam("rr", "enable_double_rr", 1)

request_route {
    xlog("L_NOTICE", "REQUEST $rm $ru from $fu over $pr expires $hdr(Expires)\n");
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
    t_check_trans();
    if (is_method("REGISTER|INVITE")) route(AUTH);
    if (is_method("REGISTER")) {
        if (!save("location")) sl_reply_error();
        exit;
    }
    if (is_method("INVITE")) {
        xlog("L_NOTICE", "INVITE BODY [$rb]\n");
        record_route();
    }
    if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
    t_relay();
}

route[AUTH] {
    if ($fU == "alice") $var(pw) = "alicepw";
    else if ($fU == "bob") $var(pw) = "bobpw";
    else { sl_send_reply("404", "User Not Found"); exit; }
    if (is_method("REGISTER")) {
        if (!pv_www_authenticate("$fd", "$var(pw)", "0")) { www_challenge("$fd", "0"); exit; }
    } else {
        if (!pv_proxy_authenticate("$fd", "$var(pw)", "0")) { proxy_challenge("$fd", "0"); exit; }
    }
    consume_credentials();
}
)cfg")
            .arg(port_)
            .arg(tlsPort_)
            .arg(tls)
            .replace(QStringLiteral("127.0.0.1"), host_);
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString host_ = QStringLiteral("127.0.0.1");
    int port_ = 0;
    int tlsPort_ = 0;
};

}  // namespace tolvane::testing
