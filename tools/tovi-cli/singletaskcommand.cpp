// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "singletaskcommand.h"
#include "clioutput.h"
#include "cliprogress.h"
#include "clitext.h"

#include <QJsonDocument>
#include <QJsonObject>

void SingleTaskCommand::start()
{
    m_progress.start();
    m_taskId = send();
    if (m_taskId.isEmpty() && !isFinished())
        fail(CliText::tr("the library did not take the request"));
}

QVariantMap SingleTaskCommand::argumentMap() const
{
    QVariantMap map = m_invocation.args;
    if (m_invocation.hasExt)
        map.insert(QStringLiteral("ext"), m_invocation.ext);
    return map;
}

void SingleTaskCommand::showData(const QString &data)
{
    if (data.isEmpty() || data == QLatin1String("{}"))
        return;
    // A piece of an answer shows as text, continuing the text of the pieces before it; other
    // payloads (a list, a record) as they came, on a line of their own.
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    const QJsonValue text = document.object().value(QLatin1String("text"));
    if (text.isString())
        m_output.text(text.toString());
    else
        m_output.line(data);
}

void SingleTaskCommand::onResult(QString taskId, tovi::ToviIpcResult result)
{
    if (isFinished())
        return;
    m_output.resultArrived(taskId, result);
    if (taskId != m_taskId)
        return;
    m_progress.addPiece();
    m_output.jsonLine(taskId, result);
    showData(result.resultMap.value(QStringLiteral("data")).toString());
    if (!isFinalResult(result))
        return;
    const int code = exitCodeOf(result);
    if (code != 0)
        m_output.resultError(result);
    finish(code);
}
