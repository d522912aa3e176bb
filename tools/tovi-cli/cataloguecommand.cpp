// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "cataloguecommand.h"
#include "clioutput.h"
#include "operationcatalogue.h"

#include <cstdio>

void CatalogueCommand::start()
{
    const QString text = m_invocation.command == CliInvocation::Command::List ? OperationCatalogue::listText()
                                                                              : OperationCatalogue::describeText(m_invocation.text);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    finish(0);
}
