// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLITEXT_H
#define TOVI_TOVICLI_CLITEXT_H

#include <QCoreApplication>

/// The translation context of tovi-cli's own words: its help, its usage errors and its messages.
/// The catalogue "tovicli" lies beside the library's catalogue (lib/translations in the build
/// tree, share/toviclient/translations when installed).
class CliText
{
    Q_DECLARE_TR_FUNCTIONS(CliText)
public:
    /// Installs the catalogue for the current locale; false when there is none for it.
    static bool installCatalogue();
};

#endif
