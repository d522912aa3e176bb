// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_EXAMPLE_STATUSLABEL_H
#define TOVICLIENT_EXAMPLE_STATUSLABEL_H

#include <QLabel>

/// A one-line status that never widens its window: a text longer than the label is cut with an
/// ellipsis, and the whole of it is the tooltip.
class StatusLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
};

#endif
