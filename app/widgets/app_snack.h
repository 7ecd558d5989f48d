#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

namespace haccp {

class AppTimer;
class Clock;
struct Platform;

struct SnackOptions {
    bool error = false;
    // Label of the action button; shown only together with `onAzione`.
    std::optional<QString> azione;
    std::function<void()> onAzione;
    // How long it stays, when not the usual time of its kind.
    std::optional<int> durataMs;
    // A fixed background in place of the theme's.
    std::optional<QColor> sfondo;

    [[nodiscard]] static SnackOptions errore()
    {
        SnackOptions options;
        options.error = true;
        return options;
    }
};

// Where snack bars of the widgets below `owner` (by default `host`) appear: at the bottom of
// `host`, timed by `clock`.
class SnackHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kShortMs = 1500;
    static constexpr int kErrorMs = 3600;
    static constexpr int kActionMs = 5000;
    static constexpr int kMaxWidth = 420;

    SnackHost(QWidget *host, Clock &clock, QWidget *owner = nullptr);
    // The nearest host above `context`, or none.
    [[nodiscard]] static SnackHost *of(const QWidget *context);

    void show(const QString &message, const SnackOptions &options);
    [[nodiscard]] QFrame *current() const { return m_current; }
    void hideCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_host;
    Clock &m_clock;
    QPointer<QFrame> m_current;
    QPointer<AppTimer> m_timer;
};

// A short floating message at the bottom of the nearest snack-bar host; nothing without one.
void showAppSnack(const QWidget *context, const QString &message, const SnackOptions &options = {});
// Shows `message` with the action "Apri", which opens the saved file at `path`; a file that cannot
// be opened is said in an error snack above `context`.
void showSnackApriFile(QWidget *context, Platform &platform, const QString &message, const QString &path);

// Inline error row of forms and sheets; takes no space while it has no message. It lives inside
// a page: without a parent it stays hidden and shows once placed, never as a window of its own.
class RigaErrore : public QFrame {
    Q_OBJECT
public:
    explicit RigaErrore(const QString &message = {}, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    [[nodiscard]] QString message() const;
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_icon;
    QLabel *m_text;
    bool m_restyling = false;
};

// Wraps a bottom sheet's content so that its snack bars show inside the sheet and leave with it.
class AvvisiNelFoglio : public QWidget {
    Q_OBJECT
public:
    AvvisiNelFoglio(QWidget *content, Clock &clock, QWidget *parent = nullptr);
};

} // namespace haccp
