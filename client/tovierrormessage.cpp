#include "toviclientutil.h"

// The message tables are not built yet: every code gets the default message.

QString ToviClientUtil::getErrorMessage(const QString &errorCode, int kind)
{
    Q_UNUSED(kind)
    return QStringLiteral("The service is experiencing issues, please try again later or contact customer service(%1)").arg(errorCode);
}

void ToviClientUtil::initErrorMessageResource()
{
}
