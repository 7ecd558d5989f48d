#pragma once

#include "core/constants/guide.h"
#include "core/state/state.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace haccp {

class ShellServices;

// The published video guides (their keys); an empty list whenever they cannot be had.
class GuidePubblicate : public StateHolder {
    Q_OBJECT
public:
    explicit GuidePubblicate(ShellServices &services, QObject *parent = nullptr);
    [[nodiscard]] static GuidePubblicate *of(const QWidget *context);
    [[nodiscard]] QStringList guide() const { return m_loader.data().value_or(QStringList()); }
    [[nodiscard]] bool isLoading() const { return m_loader.isLoading(); }
    void reload() { m_loader.reload(); }

private:
    Loader<QStringList> m_loader;
};

// The published guides, one card each; F5 asks the server again.
class ElencoGuideScreen : public QWidget {
    Q_OBJECT
public:
    explicit ElencoGuideScreen(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();

    QPointer<GuidePubblicate> m_guide;
    QWidget *m_attesa;
    QLabel *m_nota;
    QVBoxLayout *m_column;
    QList<QWidget *> m_carte;
    QStringList m_mostrate;
    bool m_primaVolta = true;
};

// The server base address without one trailing "/".
[[nodiscard]] QString baseGuide(const QString &serverBase);
// Where a guide's video is: the base, "/api/public/guide/", its slug and ".mp4".
[[nodiscard]] QString indirizzoGuida(const QString &serverBase, const QString &slug);

// Pushes the guide list on the root navigator; completes when that page is closed.
QCoro::Task<> apriElencoGuide(QWidget *context);
// Hands the guide's video to the system's own player; how that went is not examined.
void apriGuida(QWidget *context, const QString &slug);

} // namespace haccp
