// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/program_config.h"

#include "app/audit_setup.h"
#include "config/config_paths.h"
#include "fhir/fhir_config.h"
#include "hl7/hl7_config.h"
#include "record/record_settings.h"
#include "station/phone_settings.h"

#include <QStringList>

namespace tolvane {

config::KeyTable programKeyTable() {
    return config::KeyTable({recordKeys(), auditKeys(), hl7::hl7Keys(), fhir::fhirKeys(), phoneKeys()});
}

config::Configuration loadProgramConfiguration() {
    return config::Configuration::load(programKeyTable(), config::systemConfigPath(), config::userConfigPath());
}

QString configurationProblems(const config::Configuration& configuration) {
    QStringList lines;
    for (const config::Problem& p : configuration.problems()) lines << p.text();
    return lines.join(u'\n');
}

}  // namespace tolvane
