// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window, so the pictures in the documentation follow the
// stored layout: `tolvane-demo --screenshot DIR` renders
// each page of a freshly started window on Qt's offscreen platform to
// DIR/<page caption in lower case, blanks as dashes>.png and exits
// (patient-information.png, skype-control.png).
//
// The window starts as on a fresh machine: a temporary data directory (the
// operator's dial history is neither read nor touched), a free port instead
// of 21, an in-process desktop instead of the session bus. One tick has run,
// so the record view shows a record. On that desktop the Skype client
// stand-in answers: the buttons "Step 1" and "Step 2" are pressed for
// "echo123", and the far end picks up, so the page "Skype Control" shows a
// call in progress (for a fixed 1:23, so every run draws the same picture).
#pragma once

#include <QString>

namespace tolvane {

// "Patient Information" -> "patient-information.png".
QString pageFileName(const QString& caption);

// Renders the pages into `directory` (created when missing). Needs the
// application object. Throws tolvane::Error "Cannot create file <path>"
// when a picture cannot be written, and when the stand-in does not take the
// call.
void renderWindowPages(const QString& directory);

}  // namespace tolvane
