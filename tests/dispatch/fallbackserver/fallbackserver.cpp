// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A stand-in for the suite's in-process assistant server "toviserver", built for the tests.
//
// It exports "request" and behaves by the request's action:
//   "fallback.echo"    one final result that lists every argument it received ("arg.<key>")
//   "fallback.stream"  three results for the one call, the third final
//   "fallback.invalid" one result with state 3 (invalid parameters)
//   "fallback.hold"    accepted, answered only by a later "fallback.release"
//   "fallback.release" answers every held call, then itself
//   anything else      refused
// Every answer comes from a worker thread of its own, as the real library may answer.

#include <toviclient/tovitypes.h>

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
using Callback = std::function<void(const tovi::ToviIpcResult &)>;

/// Worker threads, joined when the library goes away.
class Workers
{
public:
    ~Workers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread &t : m_threads)
            t.join();
    }
    void run(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.emplace_back(std::move(job));
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

Workers &workers()
{
    static Workers w;
    return w;
}

std::mutex g_heldMutex;
std::vector<Callback> g_held;

tovi::ToviIpcResult result(int state, const QString &data, bool final)
{
    tovi::ToviIpcResult r;
    r.state = state;
    r.resultMap.insert(QStringLiteral("data"), data);
    if (final)
        r.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    return r;
}
} // namespace

extern "C" Q_DECL_EXPORT bool request(const tovi::ToviIpcArg &arg, Callback callback)
{
    const QString action = arg.action;
    if (action == QLatin1String("fallback.echo")) {
        tovi::ToviIpcResult r = result(0, QStringLiteral("{\"echo\":true}"), true);
        for (auto it = arg.argMap.constBegin(); it != arg.argMap.constEnd(); ++it) {
            // Record the value's type too: everything must arrive as text.
            r.resultMap.insert(QStringLiteral("arg.") + it.key(), it.value().toString());
            r.resultMap.insert(QStringLiteral("type.") + it.key(), QString::fromLatin1(it.value().typeName()));
        }
        workers().run([callback, r] { callback(r); });
        return true;
    }
    if (action == QLatin1String("fallback.stream")) {
        workers().run([callback] {
            callback(result(0, QStringLiteral("{\"part\":1}"), false));
            callback(result(0, QStringLiteral("{\"part\":2}"), false));
            callback(result(0, QStringLiteral("{\"part\":3}"), true));
        });
        return true;
    }
    if (action == QLatin1String("fallback.invalid")) {
        workers().run([callback] { callback(result(3, QString(), false)); });
        return true;
    }
    if (action == QLatin1String("fallback.hold")) {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_held.push_back(std::move(callback));
        return true;
    }
    if (action == QLatin1String("fallback.release")) {
        std::vector<Callback> held;
        {
            std::lock_guard<std::mutex> lock(g_heldMutex);
            held.swap(g_held);
        }
        workers().run([held, callback] {
            for (const Callback &c : held)
                c(result(0, QStringLiteral("{\"released\":true}"), true));
            callback(result(0, QStringLiteral("{\"release\":true}"), true));
        });
        return true;
    }
    return false;
}
