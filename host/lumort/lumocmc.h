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
/// which then win over the file. Thread-safe.
///
/// \since 1.2
namespace lumocmc {

/// Whether the product supports a feature.
/// \param name The switch, a key of group "support".
/// \return True when the value is "true", "1" or "yes" (letter case and surrounding spaces
///         ignored); false otherwise, also when the key is missing.
/// \since 1.2
LUMORT_EXPORT bool support(const QString &name);
/// A customisation value.
/// \param group The INI group.
/// \param key The key within the group.
/// \param ok When not null, set to whether the value exists.
/// \return The value, or an empty string when it is missing.
/// \since 1.2
LUMORT_EXPORT QString value(const QString &group, const QString &key, bool *ok = nullptr);

/// Sets a value in process; it wins over the file until reset().
/// \param group The INI group.
/// \param key The key within the group.
/// \param value The value.
/// \since 1.2
LUMORT_EXPORT void setValue(const QString &group, const QString &key, const QString &value);
/// Sets a switch of group "support" in process; it wins over the file until reset().
/// \param name The switch.
/// \param supported Its value.
/// \since 1.2
LUMORT_EXPORT void setSupport(const QString &name, bool supported);
/// Forgets every value set in process and reads the file again on the next look-up.
/// \since 1.2
LUMORT_EXPORT void reset();

} // namespace lumocmc

#endif
