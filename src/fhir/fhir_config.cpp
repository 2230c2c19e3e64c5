// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/fhir_config.h"

#include "common/error.h"
#include "hl7/hl7_config.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::fhir {

namespace {
const QString kGroup = QStringLiteral("fhir");

// Used as a key check: returns the problem as text, and an empty text when the URL is acceptable.
// An http URL passes here; fhirConfigFrom rejects it later unless allow_plain_http is set.
QString absoluteUrl(QStringView text) {
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return QStringLiteral("not an http(s) URL with a host");
    if (url.hasQuery() || url.hasFragment()) return QStringLiteral("a base URL has no query or fragment");
    return {};
}

// Keys that must be set together with the one that needs them.
void require(const config::Configuration& c, const char* key, const QString& because) {
    // A key set to an empty value counts as missing, so "client_id =" fails just as leaving it out
    // does.
    if (!c.isSet(kGroup, key) || c.text(kGroup, key).isEmpty())
        throw c.errorAt(kGroup, key, QStringLiteral("must be set ") + because);
}
}  // namespace

// Only base_url and token_url have a check of their own. allow_plain_http defaults to false, auth
// to none, and scope to the system write scopes listed. The other keys have no default here.
config::GroupSpec fhirKeys() {
    using config::key;
    using config::ValueType;
    return {kGroup,
            QStringLiteral("referrals to the hospital as FHIR R4 transaction Bundles over HTTPS"),
            {key("base_url", ValueType::Text, "the FHIR server's base URL (https)").checkedBy(absoluteUrl),
             key("allow_plain_http", ValueType::Bool, "let base_url and token_url be http (tests on loopback only)",
                 "false"),
             key("ca_file", ValueType::Path,
                 "the CAs (PEM) that may sign the server's certificate (default: the system's)"),
             key("client_certificate", ValueType::Path, "our certificate (PEM), when the server asks for one"),
             key("client_key", ValueType::Path, "its private key (PEM)"),
             key("auth", ValueType::Choice, "how requests are authorised", "none")
                 .oneOf({QStringLiteral("none"), QStringLiteral("bearer"), QStringLiteral("smart-backend")}),
             key("token_file", ValueType::Path,
                 "bearer: a file (mode 0600) holding the token, where the desktop keyring holds none"),
             key("token_url", ValueType::Text, "smart-backend: the token endpoint").checkedBy(absoluteUrl),
             key("client_id", ValueType::Text, "smart-backend: our client id"),
             key("private_key", ValueType::Path, "smart-backend: our signing key (PEM, RSA or EC P-384)"),
             key("scope", ValueType::Text, "smart-backend: the scopes asked for",
                 "system/Patient.write system/ServiceRequest.write system/Observation.write "
                 "system/AllergyIntolerance.write"),
             key("identifier_system", ValueType::Text,
                 "the Patient identifier's system, a URI (default: urn:oid: and [hl7] patient_id_authority)"),
             key("organization", ValueType::Text, "the station's Organization identifier (requester)")}};
}

FhirConfig fhirConfigFrom(const config::Configuration& c) {
    if (!c.usable(kGroup))
        throw Error((c.problemsOf(kGroup).join(u'\n') + QStringLiteral("\nNo FHIR referral is sent.")).toStdString());
    FhirConfig f;
    // [hl7]'s own problems are reported by its reader; here they only mean
    // its defaults.
    const hl7::Hl7Config hl7 = c.usable(QStringLiteral("hl7")) ? hl7::hl7ConfigFrom(c) : hl7::Hl7Config{};
    f.priority = hl7.parties.priority;
    f.station = hl7.parties.station;
    f.identifierSystem = c.text(kGroup, "identifier_system");
    // An explicit identifier_system wins. Otherwise an [hl7] authority A gives "urn:oid:A", and
    // with neither the system stays empty.
    if (f.identifierSystem.isEmpty() && !hl7.parties.patientIdAuthority.isEmpty())
        f.identifierSystem = QStringLiteral("urn:oid:") + hl7.parties.patientIdAuthority;
    f.organization = c.text(kGroup, "organization");
    // Without a base_url the config comes back with an empty baseUrl, meaning not configured. The
    // [hl7]-derived fields and organization are filled in anyway, and no TLS or auth key is
    // checked.
    if (c.text(kGroup, "base_url").isEmpty()) return f;

    const bool plain = c.flag(kGroup, "allow_plain_http");
    f.baseUrl = QUrl(c.text(kGroup, "base_url"));
    // absoluteUrl has already limited the scheme to http or https, so only http is refused here.
    if (f.baseUrl.scheme() != u"https" && !plain)
        throw c.errorAt(kGroup, "base_url", QStringLiteral("must be https (allow_plain_http = true for tests)"));
    f.caFile = c.text(kGroup, "ca_file");
    f.clientCertificate = c.text(kGroup, "client_certificate");
    f.clientKey = c.text(kGroup, "client_key");
    const QString auth = c.text(kGroup, "auth");
    if (auth == u"bearer") {
        f.auth = Auth::Bearer;
        // Without token_file the token comes from the desktop keyring,
        // which is looked at when the sender is set up.
        f.tokenFile = c.text(kGroup, "token_file");
    } else if (auth == u"smart-backend") {
        f.auth = Auth::SmartBackend;
        // All three keys are checked before any is used, so the error names the first one that is
        // missing.
        for (const char* k : {"token_url", "client_id", "private_key"})
            require(c, k, QStringLiteral("for auth = smart-backend"));
        f.smart = {QUrl(c.text(kGroup, "token_url")), c.text(kGroup, "client_id"), c.text(kGroup, "private_key"),
                   c.text(kGroup, "scope")};
        if (f.smart.tokenUrl.scheme() != u"https" && !plain)
            throw c.errorAt(kGroup, "token_url", QStringLiteral("must be https (allow_plain_http = true for tests)"));
    }
    return f;
}

QByteArray readTokenFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the regular-file test even when it
    // points at a valid file.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(("cannot read the FHIR token: " + path + " is not a file").toStdString());
    // Any group or other permission bit refuses the file: 0640 & 077 is 040, so it fails, while
    // 0600 and 0400 pass.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw Error(("cannot use the FHIR token: " + path + " must be the user's own with mode 0600").toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(("cannot read the FHIR token: " + path + ": " + file.errorString()).toStdString());
    // Only the first line is read, with its surrounding whitespace trimmed, so a trailing newline
    // is not part of the token.
    const QByteArray token = file.readLine().trimmed();
    if (token.isEmpty()) throw Error(("the FHIR token file " + path + " is empty").toStdString());
    return token;
}

}  // namespace tolvane::fhir
