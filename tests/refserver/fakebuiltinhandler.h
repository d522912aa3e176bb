// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_REFSERVER_FAKEBUILTINHANDLER_H
#define TOVI_TESTS_REFSERVER_FAKEBUILTINHANDLER_H

#include "refserveraction.h"

/// The server's own handlers as the answers from elsewhere see them: every call answered
/// "built-in", final; a chat question whose "data" names the session "gone" refused as the
/// session handler refuses one (50101).
class FakeBuiltInHandler : public refserver::ActionHandler
{
public:
    int calls = 0;
    bool handle(const refserver::Request &request, refserver::Responder &responder) override
    {
        ++calls;
        const bool gone = request.args.value(QStringLiteral("data")).contains(QLatin1String("gone"));
        if (request.action == QLatin1String("send_completion_msg") && gone) {
            responder.reply(0,
                            refserver::TextMap{{QStringLiteral("data"), QStringLiteral(R"({"code":50101,"msg":"session expired"})")},
                                               {QStringLiteral("msg_finished"), QStringLiteral("true")}});
            return true;
        }
        responder.reply(0,
                        refserver::TextMap{{QStringLiteral("data"), QStringLiteral("built-in")},
                                           {QStringLiteral("msg_finished"), QStringLiteral("true")}});
        return true;
    }
};

#endif
