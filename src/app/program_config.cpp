// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/program_config.h"

#include "app/audit_setup.h"
#include "app/window_language.h"
#include "config/config_paths.h"
#include "fhir/fhir_config.h"
#include "hl7/hl7_config.h"
#include "record/record_settings.h"
#include "station/phone_settings.h"

#include <QStringList>

namespace tolvane {

// One table of every part's key groups, so both files are checked against all of them at once.
config::KeyTable programKeyTable() {
    return config::KeyTable({recordKeys(), auditKeys(), hl7::hl7Keys(), fhir::fhirKeys(), phoneKeys(), windowKeys()});
}

config::Configuration loadProgramConfiguration() {
    // Both files are read against the same table that commentedSystemFile() writes out, so every
    // key the installed file shows is one the loader accepts.
    return config::Configuration::load(programKeyTable(), config::systemConfigPath(), config::userConfigPath());
}

QString commentedSystemFile() {
    // The header goes above the table's commented keys and tells the administrator the override
    // rule and the value formats.
    return programKeyTable().commentedFile(
        QStringLiteral("# tolvane.conf: the administrator's settings for Tolvane, for every operator.\n"
                       "#\n"
                       "# Each operator's $XDG_CONFIG_HOME/tolvane/tolvane.conf (by default\n"
                       "# ~/.config/tolvane/tolvane.conf) overrides these key by key, except the keys\n"
                       "# listed in [locked]. Every key below is commented out at its default; take\n"
                       "# out the \"#\" to set it. Booleans: true/false, yes/no, on/off, 1/0;\n"
                       "# durations: 30s, 2min; lists: comma-separated. An unknown group or key, a key\n"
                       "# given twice or a bad value is refused, and the group it is in serves and\n"
                       "# sends nothing. See tolvane(1), /usr/share/doc/tolvane/docs/security.md and\n"
                       "# the examples in /usr/share/doc/tolvane/docs/examples/.\n"));
}

QString configurationProblems(const config::Configuration& configuration) {
    QStringList lines;
    // One line per problem, in the order problems() gives them; with no problems the result is
    // empty, and there is never a trailing line break.
    for (const config::Problem& p : configuration.problems()) lines << p.text();
    return lines.join(u'\n');
}

}  // namespace tolvane
