// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMORT_LUMORT_H
#define LUMORT_LUMORT_H

#include <lumort/lumort_export.h>

#include <QString>

namespace lumort {

/// The host application's name: the application object's applicationName(), or the
/// executable's base name when the host set none.
LUMORT_EXPORT QString appName();

namespace dirs {
/// The product's installation home. The environment variable LUMO_OMBRA_HOME overrides it;
/// otherwise it is the folder above the one that holds the executable.
LUMORT_EXPORT QString ombraHome();
} // namespace dirs

} // namespace lumort

#endif
