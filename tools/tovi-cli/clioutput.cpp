// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clioutput.h"
#include "cliexitcode.h"
#include "cliprogress.h"

#include <toviclient/toviclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Turns the library's results into output lines and exit codes. Bytes for standard output go
// through writeOut(), which hides the progress indication, writes and flushes, then passes the
// same bytes to the indication so that it can follow the cursor column. Lines for standard error
// go straight to writeAll(). m_lineOpen ties the two streams together: text() records whether its
// text stopped short of a newline, and endLine() closes such a line before a message follows.
void writeAll(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QByteArray jsonString(const QString &text)
{
    // A one-element array renders the string with JSON's escaping; the brackets come off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For a"b the array is ["a\"b"], 8 bytes, and the 6 bytes from index 1 are the quoted string.
    return array.mid(1, array.size() - 2);
}

QString errorCodeOf(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("error_code")).toString();
}

} // namespace

bool isFinalResult(const tovi::ToviIpcResult &result)
{
    // A missing "msg_finished" reads as false, so a result in StateNormal without it counts as one
    // more piece of the answer.
    return result.resultMap.value(QStringLiteral("msg_finished")).toBool() || result.state != tovi::StateNormal;
}

int exitCodeOf(const tovi::ToviIpcResult &result)
{
    // The library's own failures of the connection, apart from anything the service said.
    if (result.state == tovi::StateIpcUnconnected)
        return ExitUnconnected;
    if (result.state == tovi::StateIpcDisconnected)
        return ExitDisconnected;
    // Both are checked because a result in StateNormal can still carry an "error_code".
    return errorCodeOf(result).isEmpty() && result.state == tovi::StateNormal ? ExitOk : ExitServiceError;
}

CliOutput::CliOutput(bool json)
    : m_json(json)
{
    m_clock.start();
}

void CliOutput::requestSent(const QString &action, const QVariantMap &arguments, const QString &taskId)
{
    if (!m_showsTraffic)
        return;
    const QByteArray map = QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact);
    writeTraffic(QByteArrayLiteral("sent ") + action.toUtf8() + ' ' + map + QByteArrayLiteral(" as task ") +
                 (taskId.isEmpty() ? QByteArrayLiteral("(none: not taken)") : taskId.toUtf8()));
}

void CliOutput::resultArrived(const QString &taskId, const tovi::ToviIpcResult &result)
{
    if (m_showsTraffic)
        writeTraffic(QByteArrayLiteral("result ") + resultLine(taskId, result));
}

void CliOutput::writeTraffic(const QByteArray &line)
{
    // On a terminal the line starts on a line of its own; standard output that goes elsewhere
    // keeps the answer exactly as it came.
    if (CliProgress::modeForTerminal(false) == CliProgress::Mode::BesideText)
        endLine();
    // Milliseconds since this object was constructed, shown as seconds: 1234 gives "1.234".
    const QByteArray time = QByteArray::number(double(m_clock.elapsed()) / 1000.0, 'f', 3);
    writeAll(stderr, QByteArrayLiteral("tovi-cli: [") + time + QByteArrayLiteral(" s] ") + line + '\n');
}

QByteArray CliOutput::resultLine(const QString &taskId, const tovi::ToviIpcResult &result)
{
    const QByteArray map = QJsonDocument(QJsonObject::fromVariantMap(result.resultMap)).toJson(QJsonDocument::Compact);
    // Joined by hand to keep the order taskId, state, resultMap; a QJsonObject would sort the
    // keys.
    return QByteArrayLiteral("{\"taskId\":") + jsonString(taskId) + QByteArrayLiteral(",\"state\":") + QByteArray::number(result.state) +
        QByteArrayLiteral(",\"resultMap\":") + map + '}';
}

void CliOutput::jsonLine(const QString &taskId, const tovi::ToviIpcResult &result)
{
    if (m_json)
        writeOut(resultLine(taskId, result) + '\n');
}

void CliOutput::line(const QString &text)
{
    endLine();
    this->text(text + QLatin1Char('\n'));
}

void CliOutput::text(const QString &text)
{
    // Empty text has to stop here: it ends in no newline, so it would mark a finished line as
    // open.
    if (m_json || text.isEmpty())
        return;
    writeOut(text.toUtf8());
    m_lineOpen = !text.endsWith(QLatin1Char('\n'));
}

void CliOutput::endLine()
{
    if (m_lineOpen)
        writeOut(QByteArrayLiteral("\n"));
    m_lineOpen = false;
}

void CliOutput::writeOut(const QByteArray &bytes)
{
    if (m_progress)
        m_progress->hide();
    writeAll(stdout, bytes);
    // While the indication runs, this also draws it again after the new text.
    if (m_progress)
        m_progress->textWritten(QString::fromUtf8(bytes));
}

void CliOutput::error(const QString &message)
{
    // Stopped before endLine(), whose write would otherwise draw the indication again just ahead
    // of the message.
    if (m_progress)
        m_progress->stop();
    endLine();
    writeAll(stderr, (QStringLiteral("tovi-cli: ") + message + QLatin1Char('\n')).toUtf8());
}

void CliOutput::resultError(const tovi::ToviIpcResult &result)
{
    QString code = errorCodeOf(result);
    // A result without "error_code" is looked up by its state number instead.
    if (code.isEmpty())
        code = QString::number(result.state);
    QString message;
    GetErrorMessage(code, message, 0);
    const QString name = result.resultMap.value(QStringLiteral("error_message")).toString();
    // The name is left out when it equals the message, which would only say the same thing twice.
    if (!name.isEmpty() && name != message)
        message += QStringLiteral(" [") + name + QLatin1Char(']');
    error(message);
}
