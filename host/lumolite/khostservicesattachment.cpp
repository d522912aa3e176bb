// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "khostservicesattachment_p.h"

#include <QCoreApplication>

#include <atomic>

namespace {
// One application object per process, so one attachment at most. Read on every call of the
// library, from any thread: an atomic pointer, not a walk over the application's children.
std::atomic<KHostServicesAttachment *> g_attachment{nullptr};
} // namespace

KHostServicesAttachment::KHostServicesAttachment(QCoreApplication *application)
    : QObject(application)
    , KHostServices(this)
{
    setObjectName(QStringLiteral("KHostServices"));
    g_attachment.store(this, std::memory_order_release);
}

KHostServicesAttachment::~KHostServicesAttachment()
{
    KHostServicesAttachment *expected = this;
    g_attachment.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

KHostServices *KHostServicesAttachment::current()
{
    return g_attachment.load(std::memory_order_acquire);
}
