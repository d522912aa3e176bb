// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovichannelregistry.h"

#include <QMutex>
#include <QMutexLocker>

#include <unordered_set>

namespace {
// Keeps a mutex-guarded set of channel addresses, so that among calls to take() for one recorded
// pointer a single call gets true.
struct LiveChannels {
    QMutex mutex;
    std::unordered_set<const tovi::ICopilotNotify *> channels;
};

LiveChannels &liveChannels()
{
    // C++ runs this initialiser once, even when several threads arrive together.
    static LiveChannels live;
    return live;
}
} // namespace

namespace ToviChannelRegistry {

bool add(tovi::ICopilotNotify *channel) noexcept
{
    try {
        LiveChannels &live = liveChannels();
        QMutexLocker locker(&live.mutex);
        live.channels.insert(channel);
        return true;
    } catch (...) {
        return false;
    }
}

bool take(tovi::ICopilotNotify *channel) noexcept
{
    LiveChannels &live = liveChannels();
    QMutexLocker locker(&live.mutex);
    // Addresses are compared, not followed, so the pointer may already dangle.
    return live.channels.erase(channel) == 1;
}

} // namespace ToviChannelRegistry
