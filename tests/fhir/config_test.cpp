// SPDX-License-Identifier: GPL-3.0-or-later
// The [fhir] group: what it accepts, what it refuses (naming the key), and
// the bearer token file, which only its owner may read.
#include "common/error.h"
#include "fhir/fhir_config.h"
#include "hl7/hl7_config.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::fhir {
namespace {

// Builds a Configuration from one in-memory file named t.conf, looked up through a key table
// holding both the hl7 and the fhir keys, then extracts the FhirConfig; whatever the parse or the
// extraction refuses is thrown.
FhirConfig read(const char* text) {
    return fhirConfigFrom(config::Configuration::fromFiles(config::KeyTable({hl7::hl7Keys(), fhirKeys()}), {},
                                                           config::ConfigFile::parse(QStringLiteral("t.conf"), text)));
}

// Returns the what() text of the Error that read throws, or the literal "accepted" when none is
// thrown, so a test can search the message for a key name; exceptions of other types are not
// caught here.
std::string refusal(const char* text) {
    try {
        read(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "accepted";
}

TEST(FhirConfig, ReadsTheGroupWithWhatItSharesWithHl7) {
    const FhirConfig c = read(
        "[hl7]\npriority=R\npatient_id_authority=2.16.158\nstation=desk-2\n"
        "[fhir]\nbase_url=https://fhir.hospital.example/r4\nauth=smart-backend\n"
        "token_url=https://fhir.hospital.example/auth/token\nclient_id=er-1\nprivate_key=/etc/tolvane/er-1.key\n"
        "organization=ER-1\n");
    EXPECT_EQ(c.baseUrl, QUrl(QStringLiteral("https://fhir.hospital.example/r4")));
    EXPECT_EQ(c.auth, Auth::SmartBackend);
    EXPECT_EQ(c.smart.clientId, QStringLiteral("er-1"));
    // The text sets no scope, so this checks the default that fhirConfigFrom supplies for
    // smart-backend.
    EXPECT_TRUE(c.smart.scope.startsWith(QStringLiteral("system/Patient.write ")));
    // The identifier system is taken from [hl7] patient_id_authority with "urn:oid:" in front;
    // priority and station also come from the [hl7] group.
    EXPECT_EQ(c.identifierSystem, QStringLiteral("urn:oid:2.16.158"));
    EXPECT_EQ(c.priority, QStringLiteral("R"));
    EXPECT_EQ(c.station, QStringLiteral("desk-2"));
    EXPECT_EQ(c.organization, QStringLiteral("ER-1"));
    // An empty [fhir] group is accepted and leaves base_url empty rather than refusing.
    EXPECT_TRUE(read("[fhir]\n").baseUrl.isEmpty());
    // Plain http, refused in the cases below, passes once allow_plain_http=true; the explicit port
    // is kept.
    EXPECT_EQ(read("[fhir]\nbase_url=http://127.0.0.1:8080/fhir\nallow_plain_http=true\n").baseUrl.port(), 8080);
}

TEST(FhirConfig, RefusesWhatItDoesNotUnderstandNamingTheKey) {
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"[fhir]\nbase_url=http://fhir.example/r4\n", "base_url"},
        {"[fhir]\nbase_url=fhir.example\n", "base_url"},
        {"[fhir]\nbase_url=https://fhir.example/r4?x=1\n", "base_url"},
        {"[fhir]\nbase_url=https://fhir.example/r4\nauth=basic\n", "auth"},
        {"[fhir]\nbase_url=https://fhir.example/r4\nauth=smart-backend\nclient_id=x\nprivate_key=/k\n", "token_url"},
        {"[fhir]\nbase_url=https://f.example/r4\nauth=smart-backend\ntoken_url=http://f.example/t\nclient_id=x\n"
         "private_key=/k\n",
         "token_url"},
        {"[fhir]\nbase_url=https://fhir.example/r4\ntoken=abc\n", "token"},
    };
    // The cases are plain http, no scheme, a query string, an unknown auth, smart-backend without
    // token_url, a plain-http token_url, and a token given inline; each must be refused with a
    // message containing the key it names.
    for (const auto& c : cases) {
        const std::string why = refusal(c.text);
        EXPECT_NE(why, "accepted") << c.text;
        EXPECT_NE(why.find(c.named), std::string::npos) << c.text << " -> " << why;
    }
}

TEST(FhirConfig, TokenFileMustBeTheUsersOwnAndPrivate) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the first line, "abc.def", is expected as the token.
    f.write("abc.def\nrest ignored\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readTokenFile(path), QByteArray("abc.def"));
    // Adding group read alone is enough for the same file to be refused.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    EXPECT_THROW(readTokenFile(path), Error);
    EXPECT_THROW(readTokenFile(dir.filePath(QStringLiteral("none"))), Error);
    // A symlink to a 0600 file that reads fine is still refused.
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link"))));
    EXPECT_THROW(readTokenFile(dir.filePath(QStringLiteral("link"))), Error);
}

}  // namespace
}  // namespace tolvane::fhir
