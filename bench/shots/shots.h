#pragma once

// What the screenshot scenes share: each scene sets up its own venue on the stand-in backend and
// saves its pictures as <name>.png in the folder it is given.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <stdexcept>

namespace shots {

// A scene that cannot reach what it means to show stops the program (not a test: nothing else checks).
inline void need(bool ok, const QString &what)
{
    if (!ok)
        throw std::runtime_error(what.toStdString());
}

// A stand-in record written as JSON text.
inline QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

void etichetteProcesso(const QString &dir);
void processiInCorso(const QString &dir);
void itemCard(const QString &dir);
void lotsScreen(const QString &dir);
void addExpirySheet(const QString &dir);
void lotScanner(const QString &dir);

} // namespace shots
