// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMORT_LUMOCMC_H
#define LUMORT_LUMOCMC_H

#include <lumort/lumort_export.h>

#include <QString>

/// Customisation switches and values of the installed product.
///
/// They are read from an INI file: the one named by the environment variable LUMOCMC_FILE, or
/// else "lumocmc.ini" in lumort::dirs::ombraHome(). A switch is the boolean key NAME of group
/// "support"; a value is key KEY of group GROUP. A host (or a test) can set values in process,
/// which then win over the file.
namespace lumocmc {

LUMORT_EXPORT bool support(const QString &name);
LUMORT_EXPORT QString value(const QString &group, const QString &key, bool *ok = nullptr);

LUMORT_EXPORT void setValue(const QString &group, const QString &key, const QString &value);
LUMORT_EXPORT void setSupport(const QString &name, bool supported);
/// Forgets every value set in process and reads the file again on the next look-up.
LUMORT_EXPORT void reset();

} // namespace lumocmc

#endif
