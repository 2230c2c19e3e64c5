// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/secret_store.h"

#include <QEventLoop>
#include <QLibrary>
#include <qt6keychain/keychain.h>

#include <functional>

namespace tolvane {

namespace {

// `other`: the keyring failed for none of the reasons QtKeychain names.
SecretResult run(QKeychain::Job& job, bool& other) {
    // Never QtKeychain's plain-text QSettings fallback.
    job.setInsecureFallback(false);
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
            other = job.error() == QKeychain::OtherError;
            result.error = QStringLiteral("the keyring refused: %1").arg(job.errorString());
    }
    return result;
}

// libsecret, which QtKeychain loads for the Secret Service, keeps one
// session with the keyring daemon for the whole process. A daemon that
// started again (a crash, a new login) does not know it, and every call
// would fail until the program ends: the session is dropped, and the call
// made once more on a new one.
SecretResult again(const std::function<SecretResult(bool& other)>& call) {
    bool other = false;
    SecretResult result = call(other);
    if (!other) return result;
    using Disconnect = void (*)();
    const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (!disconnect) return result;
    disconnect();
    return call(other);
}

}  // namespace

SecretResult readSecret(const QString& key) {
    return again([&key](bool& other) {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kSecretService));
        job.setKey(key);
        SecretResult result = run(job, other);
        if (result.ok) result.value = job.textData();
        return result;
    });
}

SecretResult writeSecret(const QString& key, const QString& value) {
    return again([&key, &value](bool& other) {
        QKeychain::WritePasswordJob job(QString::fromLatin1(kSecretService));
        job.setKey(key);
        job.setTextData(value);
        return run(job, other);
    });
}

SecretResult removeSecret(const QString& key) {
    return again([&key](bool& other) {
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kSecretService));
        job.setKey(key);
        return run(job, other);
    });
}

}  // namespace tolvane
