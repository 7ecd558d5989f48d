#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QNetworkAccessManager;
class QTimer;
class QToolButton;

namespace haccp {

class Rotella;

// The photo slot of a form (44 × 44): a progress ring while busy; the photo's thumbnail when there
// is one (a tap replaces it, a long press (or the secondary button) removes it); otherwise a
// camera button "Aggiungi foto".
class PhotoIconButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 44;
    static constexpr int kLongPressMs = 500;

    PhotoIconButton(std::optional<QString> photoUrl, bool busy, QString baseUrl, std::function<void()> onTap,
                    std::function<void()> onLongPress, QWidget *parent = nullptr);
    ~PhotoIconButton() override;

    void setPhotoUrl(std::optional<QString> photoUrl);
    void setBusy(bool busy);
    void setBaseUrl(QString baseUrl);
    void setCallbacks(std::function<void()> onTap, std::function<void()> onLongPress);

    [[nodiscard]] const std::optional<QString> &photoUrl() const { return m_url; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool hasPhoto() const { return m_url && !m_url->isEmpty(); }
    // The photo could not be loaded: the broken-image icon shows.
    [[nodiscard]] bool isBroken() const { return m_broken; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

    // The address to load: a URL that begins with "http" unchanged; otherwise the base address
    // without one trailing "/" followed by it.
    [[nodiscard]] static QString fullUrl(const QString &url, const QString &baseUrl);

    [[nodiscard]] QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void render();
    QCoro::Task<> load(QString address);

    std::optional<QString> m_url;
    bool m_busy;
    QString m_baseUrl;
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    QToolButton *m_camera;
    Rotella *m_rotella;
    QTimer *m_hold;
    QNetworkAccessManager *m_net = nullptr;
    QString m_loaded;
    QPixmap m_image;
    bool m_broken = false;
    bool m_pressed = false;
    bool m_longFired = false;
    int m_loadGeneration = 0;
};

} // namespace haccp
