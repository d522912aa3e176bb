#include "singletaskcommand.h"
#include "clioutput.h"
#include "cliprogress.h"

void SingleTaskCommand::start()
{
    m_progress.start();
    m_taskId = send();
    if (m_taskId.isEmpty() && !isFinished())
        fail(QStringLiteral("the library did not take the request"));
}

QVariantMap SingleTaskCommand::argumentMap() const
{
    QVariantMap map = m_invocation.args;
    if (m_invocation.hasExt)
        map.insert(QStringLiteral("ext"), m_invocation.ext);
    return map;
}

void SingleTaskCommand::onResult(QString taskId, tovi::ToviIpcResult result)
{
    if (isFinished() || taskId != m_taskId)
        return;
    m_progress.addPiece();
    m_output.jsonLine(taskId, result);
    const QString data = result.resultMap.value(QStringLiteral("data")).toString();
    if (!data.isEmpty())
        m_output.text(data + QLatin1Char('\n'));
    if (!isFinalResult(result))
        return;
    const int code = exitCodeOf(result);
    if (code != 0)
        m_output.resultError(result);
    finish(code);
}
