#pragma once

#include <QObject>

namespace haccp {

// Whether the system is set to a dark appearance, and when that changes.
class SystemScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual bool dark() const = 0;

signals:
    void changed();
};

// The platform's own scheme: the personalisation setting on Windows, elsewhere the platform's
// palette (never the one the application put in its place). Read again when the platform
// reports a theme change.
class PlatformSystemScheme : public SystemScheme {
    Q_OBJECT
public:
    explicit PlatformSystemScheme(QObject *parent = nullptr);
    [[nodiscard]] bool dark() const override { return m_dark; }
    // Reads the platform again; emits changed() when the scheme moved.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] static bool readPlatform();

    bool m_dark = false;
    bool m_refreshQueued = false;
};

} // namespace haccp
