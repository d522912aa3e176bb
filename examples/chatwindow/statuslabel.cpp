// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "statuslabel.h"

#include <QResizeEvent>

void StatusLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(text);
    elide();
}

QSize StatusLabel::minimumSizeHint() const
{
    // Any width will do: the text is cut to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void StatusLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void StatusLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin() - 2 * qMax(0, indent());
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, qMax(0, room)));
}
