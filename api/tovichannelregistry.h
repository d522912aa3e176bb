// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_API_TOVICHANNELREGISTRY_H
#define TOVI_API_TOVICHANNELREGISTRY_H

namespace tovi {
class ICopilotNotify;
}

/// The channels handed out by the exported Create functions and not yet destroyed.
///
/// DestroyCopilotChannel deletes only a channel found here: a pointer destroyed already, or never
/// handed out, would otherwise be deleted again, or deleted without having been allocated. Hosts
/// create and destroy channels from any thread, so the set is guarded by a mutex.
namespace ToviChannelRegistry {

/// Records a channel just created; false (and nothing recorded) when there was no memory for it.
bool add(tovi::ICopilotNotify *channel) noexcept;
/// Forgets the channel and returns true when it was recorded; false for any other pointer.
bool take(tovi::ICopilotNotify *channel) noexcept;

} // namespace ToviChannelRegistry

#endif
