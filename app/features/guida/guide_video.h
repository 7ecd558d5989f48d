#pragma once

#include "core/constants/guide.h"
#include "core/state/state.h"

#include <QStringList>
#include <qcorotask.h>

class QWidget;

namespace haccp {

class ShellServices;

// The published video guides (their keys); an empty list whenever they cannot be had.
class GuidePubblicate : public StateHolder {
    Q_OBJECT
public:
    explicit GuidePubblicate(ShellServices &services, QObject *parent = nullptr);
    [[nodiscard]] static GuidePubblicate *of(const QWidget *context);
    [[nodiscard]] QStringList guide() const { return m_loader.data().value_or(QStringList()); }
    void reload() { m_loader.reload(); }

private:
    Loader<QStringList> m_loader;
};

// Pushes the guide list on the root navigator; completes when that page is closed.
QCoro::Task<> apriElencoGuide(QWidget *context);

} // namespace haccp
