#pragma once

#include "support/api_fixture.h"
#include "support/test_platform.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTest>
#include <QWidget>

namespace haccp::test {

// The open sheet (or other overlay) of that kind in `window`, once there is one: the last visible
// one, since a closed one may linger until it is deleted.
template<typename T = QWidget>
T *apertoUltimo(QWidget &window)
{
    T *found = nullptr;
    waitFor([&window, &found] {
        for (T *s : window.findChildren<T *>()) {
            if (s->isVisible())
                found = s;
        }
        return found != nullptr;
    });
    return found;
}

// The dialog of that name in `window`, once it is shown (null if it never is).
inline QDialog *dialogoAperto(QWidget &window, const QString &name)
{
    waitFor([&window, &name] {
        auto *d = window.findChild<QDialog *>(name);
        return d && d->isVisible();
    });
    return window.findChild<QDialog *>(name);
}

// The question dialog shown now in `window`, or null: one answered may linger, hidden, until it
// is deleted.
inline QDialog *domandaMostrata(QWidget &window)
{
    for (QDialog *d : window.findChildren<QDialog *>(QStringLiteral("confermaDialog"))) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Clicks the button of that name under `root`, which must be there and enabled, and lets the
// events it starts run.
inline void cliccaBottone(QWidget *root, const QString &name)
{
    auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
    QVERIFY2(b, qPrintable(name));
    QVERIFY2(b->isEnabled(), qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
}

} // namespace haccp::test
