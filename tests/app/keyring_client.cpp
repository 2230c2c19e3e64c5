// SPDX-License-Identifier: GPL-3.0-or-later
// secret_store.h in a process of its own, for the keyring test: a new
// process meets the keyring as the program does after a restart.
//
//   keyring_client read KEY | write KEY (the value on standard input) | remove KEY
//
// Prints the value read; exits 1 with the error when the keyring refuses.

#include "common/secret_store.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString verb = QString::fromLocal8Bit(argv[1]), key = QString::fromLocal8Bit(argv[2]);
    tolvane::SecretResult result;
    if (verb == u"read") {
        result = tolvane::readSecret(key);
    } else if (verb == u"write") {
        result = tolvane::writeSecret(key, QTextStream(stdin).readAll());
    } else if (verb == u"remove") {
        result = tolvane::removeSecret(key);
    } else {
        return 2;
    }
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    std::fputs(result.value.toUtf8().constData(), stdout);
    return 0;
}
