/*
 * Test helpers for the temperature screens. They find a visible dialog by object name among the
 * top-level widgets, click one of its buttons or read one of its labels, create and look up
 * temperature points through the facade by awaiting its calls, and build a scripted HTTP 500
 * answer for the dev server's log and point paths.
 */
#pragma once

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "dev_server.h"
#include "support/standin_app.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace haccp::test {

// The dialog of that name shown over the window, or none.
inline QDialog *shownDialog(const QString &name)
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        // A dialog that exists but is hidden does not count, so a closed dialog with the same name
        // returns null.
        if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == name && d->isVisible())
            return d;
    }
    return nullptr;
}

inline bool clickInDialog(const QString &dialog, const QString &button)
{
    // The dialog may open asynchronously after the triggering action, so this waits for it and
    // returns false if it never shows.
    if (!waitFor([&] { return shownDialog(dialog) != nullptr; }))
        return false;
    auto *b = shownDialog(dialog)->findChild<QPushButton *>(button);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    // Lets the click's effects run before callers check state.
    settle();
    return true;
}

inline QString dialogText(const QString &dialog, const QString &label)
{
    QDialog *d = shownDialog(dialog);
    auto *l = d ? d->findChild<QLabel *>(label) : nullptr;
    // Returns an empty string when the dialog or label is missing, so a comparison fails instead
    // of crashing.
    return l ? l->text() : QString();
}

// A point made through the facade.
inline TemperaturePoint addPoint(StandInApp &app, const QString &name, std::optional<double> min, std::optional<double> max,
                                 const QString &type = QStringLiteral("fridge"))
{
    return await(app.haccp().saveTemperaturePoint(name, type, min, max, std::nullopt, QStringLiteral("daily")));
}

inline TemperaturePoint pointById(StandInApp &app, qint64 id)
{
    const auto points = await(app.haccp().listTemperaturePoints());
    for (const auto &p : points) {
        if (p.id == id)
            return p;
    }
    // Returns a default-constructed point when no listed point has this id.
    return {};
}

inline devserver::DevServer::Scripted failing(int times = 1, const QString &error = QStringLiteral("Archivio non raggiungibile"))
{
    devserver::DevServer::Scripted s;
    // Status 500 with an "error" message in the body.
    s.status = 500;
    s.body = QJsonObject{{QStringLiteral("error"), error}};
    s.times = times;
    return s;
}

inline const QString kLogs = QStringLiteral("/haccp/temperature-logs");
inline const QString kPoints = QStringLiteral("/haccp/temperature-points");

} // namespace haccp::test
