#pragma once

#include "core/theme/app_theme.h"
#include "features/printer/niimbot/niimbot_protocol.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class AuthStorage;
class NiimbotService;
class RotellaAttesa;
class StateScope;

// The NIIMBOT printer's battery: an icon by level and "n/4", or "Carica: —" without a reading.
class CaricaNiimbot : public QWidget {
    Q_OBJECT
public:
    CaricaNiimbot(std::optional<NiimbotBatteryLevel> level, std::optional<QDateTime> readAt, QWidget *parent = nullptr);
    [[nodiscard]] QString testo() const;
    // The text's colour in the theme in force.
    [[nodiscard]] QColor coloreTesto() const;

private:
    QLabel *m_text;
    QColor ThemeColors::*m_textColour = &ThemeColors::muted;
};

// This device's NIIMBOT preferences (on/off, printer, label size, density, label type) with a
// scan, a test label, a test pattern, the battery and the NIIMBOT log.
class NiimbotPanel : public QFrame {
    Q_OBJECT
public:
    explicit NiimbotPanel(bool autoScan, QWidget *parent = nullptr);

    QCoro::Task<> scanAndPick();
    QCoro::Task<> testPrint();
    QCoro::Task<> testPattern();
    QCoro::Task<> leggiBatteria();
    QCoro::Task<> comandoStampante(std::function<QCoro::Task<QString>(NiimbotService &)> comando);
    [[nodiscard]] bool busy() const { return m_busy; }

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void setBusy(bool busy);
    // Stores one of this device's preferences, then shows what is stored.
    void salvaPreferenza(std::function<QCoro::Task<>(AuthStorage &)> salva);
    QCoro::Task<> scrollIntoViewAndScan();

    bool m_autoScan;
    bool m_busy = false;
    QPointer<StateScope> m_scope;
    QPointer<NiimbotService> m_service;
    QCheckBox *m_switch;
    QLabel *m_hint;
    QLabel *m_stato;
    QVBoxLayout *m_bannerSlot;
    QWidget *m_banner = nullptr;
    QLabel *m_printer;
    QVBoxLayout *m_batterySlot;
    CaricaNiimbot *m_battery = nullptr;
    QComboBox *m_size;
    QComboBox *m_density;
    QComboBox *m_type;
    QPushButton *m_cerca;
    RotellaAttesa *m_cercaAttesa;
    QPushButton *m_test;
    QPushButton *m_pattern;
    QPushButton *m_batteria;
    QPushButton *m_log;
};

} // namespace haccp
