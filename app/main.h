#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcorotask.h>

class QLabel;
class QPushButton;

namespace haccp {

class AttesaPrimoFrame;
class HaccpApp;
class Preferences;
class ShellServices;
class StateScope;
struct Platform;

// The application's entry point: starts everything inside `window` (titled "Ulmavia") and returns
// once the first screen is handed over; the host then runs the event loop. Arguments are not used.
void appMain(QWidget *window, Platform &platform, const QStringList &arguments);

struct AvvioOptions {
    // Opens the device's key-value store (the real one by default).
    std::function<QCoro::Task<std::unique_ptr<Preferences>>()> apriArchivio;
    // The session services over the opened state (store-only ones by default); placed on `window`.
    std::function<ShellServices *(StateScope &scope, QWidget *window)> creaServizi;
};

// The start-up screen: opens the store (at most 6 seconds, "Riprova" after a failure), then
// becomes the application with its state scope, and refreshes the signed-in user once after the
// application's first frame.
class Bootstrap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 6000;
    // Requests held back for the first frame go anyway after this long (a window never painted).
    static constexpr int kAttesaMassimaMs = 1000;
    enum class Fase { Caricamento, Errore, Aperto };

    Bootstrap(QWidget *window, Platform &platform, AvvioOptions options);
    ~Bootstrap() override;

    [[nodiscard]] Fase fase() const { return m_fase; }
    [[nodiscard]] HaccpApp *app() const;
    [[nodiscard]] StateScope *scope() const;
    // Forgets the failure and opens the store again.
    void riprova();

signals:
    void aperto();
    // The application's first frame is out, or the failure page is shown.
    void pronto();

private:
    QCoro::Task<> load();
    void mostraErrore(const QString &text);
    void apri(std::unique_ptr<Preferences> prefs);
    void dopoPrimoFrame();

    QWidget *m_window;
    Platform &m_platform;
    AvvioOptions m_options;
    Fase m_fase = Fase::Caricamento;
    QWidget *m_pagina;
    QLabel *m_stato;
    QLabel *m_errore;
    QPushButton *m_riprova;
    QWidget *m_spinner;
    QPointer<HaccpApp> m_app;
    QPointer<StateScope> m_scope;
    QPointer<ShellServices> m_services;
    bool m_refreshed = false;
    // Requests wait for the first screen to be out (or a moment, for a window never painted).
    std::unique_ptr<AttesaPrimoFrame> m_attesa;
};

// Ends the application in `window` for good: its content goes, and every wait it leaves (on a
// sheet, a page, an answer of the server) runs to its end. appMain does it once the event loop is
// over; a host without Qt's event loop calls it before destroying the window.
void terminaApplicazione(QWidget *window);

// Loads Qt's Italian translations (standard buttons, context menus) once per process.
void installQtTranslations();

// Starts the application in `window` with the given start-up options (tests inject the store).
Bootstrap *avviaApplicazione(QWidget *window, Platform &platform, AvvioOptions options = {});

} // namespace haccp
