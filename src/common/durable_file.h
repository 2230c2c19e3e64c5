// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file so that a kill, a power cut or a full disk leaves the old
// content or the new one, never a cut or empty one: the content goes to
// DIR/.NAME.new, is synced, and is renamed to DIR/NAME; then the directory
// is synced so the rename itself survives a power cut. The temporary name
// is ours alone, so a clean-up can remove exactly our leftovers and nothing
// a user keeps beside the file (NAME.backup, NAME.orig, ...).
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// ".NAME.new"
QString durableTemporaryName(const QString& name);

// Returns 0, or the errno of the step that failed; on failure the
// temporary file is gone and DIR/NAME is as it was.
int replaceFileDurably(const QString& dir, const QString& name, const QByteArray& content);

// fsync on the directory, so renames and removals in it are on disk.
bool syncDirectory(const QString& dir);

// "disk full" for ENOSPC and EDQUOT, else the system's text for `error`.
QString fileErrorText(int error);

}  // namespace tolvane
