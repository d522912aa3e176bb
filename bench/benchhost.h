// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_BENCH_BENCHHOST_H
#define TOVI_BENCH_BENCHHOST_H

#include <QString>
#include <QVariantMap>

#include <map>
#include <string>
#include <vector>

namespace tovi {
class ICopilotRequestNotify;
}
class BenchReceiver;

/// The library as a host application drives it: request channels made and destroyed through the
/// exported functions of the shared library, calls through the channels' asyncCall, results at
/// a receiver's slot named by text.
class LibraryHost
{
public:
    explicit LibraryHost(int channels);
    ~LibraryHost();

    int channels() const { return int(m_channels.size()); }

    /// A copilotIpcCall of action on channel, the options as the argument map's texts; returns
    /// the task identifier the library gave the call.
    QString call(int channel, BenchReceiver *receiver, const char *action, const std::map<std::string, std::string> &options = {});

    LibraryHost(const LibraryHost &) = delete;
    LibraryHost &operator=(const LibraryHost &) = delete;

private:
    std::vector<tovi::ICopilotRequestNotify *> m_channels;
};

#endif
