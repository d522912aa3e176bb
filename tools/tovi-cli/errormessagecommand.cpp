// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "errormessagecommand.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Looks up the message for the given code and kind, prints it as plain text or as one compact JSON
// object, and finishes with 0 within start() itself.
void ErrorMessageCommand::start()
{
    QString message;
    GetErrorMessage(m_invocation.text, message, m_invocation.kind);

    QByteArray line;
    if (m_invocation.json) {
        const QJsonObject object{
            {QStringLiteral("code"), m_invocation.text}, {QStringLiteral("kind"), m_invocation.kind}, {QStringLiteral("message"), message}};
        line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    } else {
        line = message.toUtf8();
    }
    // Added for both forms, as compact JSON brings no newline of its own.
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    finish(0);
}
