// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMORT_LUMORT_H
#define LUMORT_LUMORT_H

#include <lumort/lumort_export.h>

#include <QString>

/// The host's runtime layer: the application's name and the product's folders.
/// \since 1.2
namespace lumort {

/// The host application's name: the application object's applicationName(), or the
/// executable's base name when the host set none.
/// \return The name, for example "quor"; the library names the calling component by it.
/// \since 1.2
LUMORT_EXPORT QString appName();

/// The product's folders.
/// \since 1.2
namespace dirs {
/// The product's installation home. The environment variable LUMO_OMBRA_HOME overrides it;
/// otherwise it is the folder above the one that holds the executable.
/// \return The folder's path.
/// \since 1.2
LUMORT_EXPORT QString ombraHome();
} // namespace dirs

} // namespace lumort

#endif
