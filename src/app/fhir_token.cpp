// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/fhir_token.h"

#include "common/error.h"
#include "common/logging.h"
#include "common/secret_store.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace tolvane {

void takeBearerToken(fhir::FhirConfig& config) {
    if (config.auth != fhir::Auth::Bearer) return;
    const SecretResult stored = readSecret(QString::fromLatin1(kFhirTokenKey));
    const QByteArray token = stored.value.section(u'\n', 0, 0).trimmed().toUtf8();
    if (stored.ok && !token.isEmpty()) {
        config.bearerToken = token;
        qCInfo(lcFhir, "the bearer token comes from the desktop keyring");
        return;
    }
    if (!config.tokenFile.isEmpty()) {
        // A locked or broken keyring is worth a line; no keyring at all is
        // the usual case for a file.
        if (!stored.ok && !stored.noKeyring)
            qCWarning(lcFhir, "the desktop keyring gave no bearer token (%s); reading token_file",
                      qPrintable(stored.error));
        return;
    }
    throw Error(QStringLiteral("[fhir] auth = bearer, but there is no token: %1; store it with "
                               "'tolvane --store-fhir-token' or name a file (mode 0600) with token_file")
                    .arg(stored.ok ? QStringLiteral("none in the desktop keyring") : stored.error)
                    .toStdString());
}

QString storeFhirToken(const QString& token) {
    const QString line = token.section(u'\n', 0, 0).trimmed();
    const QString key = QString::fromLatin1(kFhirTokenKey);
    const SecretResult result = line.isEmpty() ? removeSecret(key) : writeSecret(key, line);
    if (!result.ok)
        throw Error(QStringLiteral("the FHIR bearer token was not stored: %1; name a file (mode 0600) with "
                                   "[fhir] token_file instead")
                        .arg(result.error)
                        .toStdString());
    return line.isEmpty() ? QStringLiteral("removed the FHIR bearer token from the desktop keyring")
                          : QStringLiteral("stored the FHIR bearer token in the desktop keyring");
}

int storeFhirTokenFromInput(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At a terminal the token is typed, and not shown.
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fputs("FHIR bearer token: ", stderr);
    }
    const QString line = QTextStream(stdin).readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    try {
        std::printf("%s\n", qPrintable(storeFhirToken(line)));
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "tolvane: %s\n", e.what());
        return 1;
    }
}

}  // namespace tolvane
