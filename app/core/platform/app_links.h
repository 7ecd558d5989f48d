#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace haccp {

// Links of the application's own scheme ("haccp://...") handed over by the system: the one the
// application was launched with, and those that arrive while it runs.
class AppLinks : public QObject {
    Q_OBJECT
public:
    static inline const QString kScheme = QStringLiteral("haccp");

    using QObject::QObject;
    // The link that launched the application, if any; may throw when the system cannot tell.
    [[nodiscard]] virtual std::optional<QUrl> initialLink() = 0;

signals:
    void linkReceived(const QUrl &link);
};

// Links given on the command line: the system starts the program with the link as an argument.
class CommandLineAppLinks final : public AppLinks {
    Q_OBJECT
public:
    explicit CommandLineAppLinks(const QStringList &arguments = {}, QObject *parent = nullptr);
    [[nodiscard]] std::optional<QUrl> initialLink() override { return m_initial; }

    // The first argument that is a link of the application's scheme.
    [[nodiscard]] static std::optional<QUrl> linkIn(const QStringList &arguments);

private:
    std::optional<QUrl> m_initial;
};

} // namespace haccp
