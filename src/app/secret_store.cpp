// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/secret_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace tolvane {

namespace {

// Blocks in a local event loop until the job finishes, then maps its error. NoError and
// EntryNotFound give ok, a missing backend gives noKeyring, and any other error gives ok false
// with the keyring's own text.
SecretResult run(QKeychain::Job& job) {
    // Never QtKeychain's plain-text QSettings fallback.
    job.setInsecureFallback(false);
    // The job lives on the caller's stack. With auto-delete on, QtKeychain would delete it once it
    // finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    SecretResult result;
    switch (job.error()) {
        case QKeychain::NoError:
            result.ok = true;
            break;
        case QKeychain::EntryNotFound:
            result.ok = true;  // nothing stored is not a failure
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            result.noKeyring = true;
            result.error = QStringLiteral("no desktop keyring (Secret Service) is running");
            break;
        default:
            result.error = QStringLiteral("the keyring refused: %1").arg(job.errorString());
    }
    return result;
}

}  // namespace

SecretResult readSecret(const QString& key) {
    // All three operations use the same service name, and only the key tells entries apart.
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    SecretResult result = run(job);
    // A missing entry also counts as ok, so the value is taken from whatever the job holds.
    if (result.ok) result.value = job.textData();
    return result;
}

SecretResult writeSecret(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    job.setTextData(value);
    return run(job);
}

SecretResult removeSecret(const QString& key) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    return run(job);
}

}  // namespace tolvane
