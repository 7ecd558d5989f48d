// The temperature registration sheet: one reading of a point, with its limits, a sign toggle,
// an optional photo and notes, and a question before a value outside the limits is recorded.
#include "features/temperature/temperature_screen.h"

#include "core/api/api_client.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/photo_service.h"
#include "features/temperature/temperature_logic.h"
#include "features/temperature/temperature_widgets.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo_segno.h"
#include "widgets/fuoco.h"
#include "widgets/photo_field.h"
#include "widgets/rotella.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

using namespace temperatura;

namespace {

// The caption above each field; the parent widget owns the label.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    return label;
}

// Error labels start hidden and are shown only through showError. Plain text keeps a server
// message from being read as rich text.
QLabel *errorLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: palette(link-visited); font-size: 12px;"));
    label->hide();
    return label;
}

// A nullopt clears and hides the label. Any value, even an empty string, shows it.
void showError(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

// The bottom-sheet form that registers one reading. The user picks a point (scegli), types a
// value, and may add notes and a photo (pickPhoto). The save step validates these, asks first
// about a value outside the limits, posts the reading, runs the caller's afterSave and closes the
// sheet. Every state change ends in render(), which redraws all widgets from the fields below.
// m_saving and m_uploading block a second save and a second upload while one is running.
class QuickAddForm : public QWidget {
public:
    QuickAddForm(StateScope &scope, QList<TemperaturePoint> points, QWidget *caller, std::function<void()> afterSave)
        : m_scope(&scope), m_points(std::move(points)), m_caller(caller), m_afterSave(std::move(afterSave))
    {
        setObjectName(QStringLiteral("quickAddForm"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 20);
        column->setSpacing(8);

        // With exactly one point the title names it; with several, the title is generic.
        auto *title = new QLabel(m_points.size() == 1 ? QStringLiteral("Registra: ") + m_points.first().name
                                                      : QStringLiteral("Registra temperatura"),
                                 this);
        title->setObjectName(QStringLiteral("quickTitolo"));
        title->setProperty("role", QStringLiteral("title"));
        title->setWordWrap(true);
        column->addWidget(title);
        column->addSpacing(6);

        column->addWidget(fieldLabel(QStringLiteral("Punto temperatura"), this));
        m_punto = new QComboBox(this);
        rotellaSoloConFuoco(m_punto);
        m_punto->setObjectName(QStringLiteral("quickPunto"));
        m_punto->setPlaceholderText(QStringLiteral("Scegli dove hai misurato"));
        for (const TemperaturePoint &p : std::as_const(m_points))
            m_punto->addItem(p.name, p.id);
        // Index -1 leaves no point chosen, so the placeholder shows. With a single point, the
        // constructor then selects it through scegli.
        m_punto->setCurrentIndex(-1);
        column->addWidget(m_punto);
        m_limiti = new QLabel(this);
        m_limiti->setObjectName(QStringLiteral("quickLimiti"));
        m_limiti->setProperty("role", QStringLiteral("muted"));
        m_limiti->hide();
        column->addWidget(m_limiti);
        m_puntoErrore = errorLabel(QStringLiteral("quickPuntoErrore"), this);
        column->addWidget(m_puntoErrore);
        column->addSpacing(4);

        column->addWidget(fieldLabel(QStringLiteral("Temperatura °C"), this));
        auto *valueRow = new QHBoxLayout;
        valueRow->setSpacing(8);
        m_segno = new QToolButton(this);
        m_segno->setObjectName(QStringLiteral("quickSegno"));
        m_segno->setText(QStringLiteral("±"));
        m_segno->setToolTip(QStringLiteral("Cambia segno (+/−)"));
        m_segno->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; font-weight: 700; min-width: 36px; }"));
        valueRow->addWidget(m_segno);
        m_valore = new CampoSegno(this);
        m_valore->setObjectName(QStringLiteral("quickValore"));
        m_valore->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        valueRow->addWidget(m_valore, 1);
        // The photo button's first callback starts a capture and upload; the second drops the
        // current photo.
        m_foto = new PhotoIconButton(std::nullopt, false, scope.authStorage().serverBase(), [this] { spawn(pickPhoto()); },
                                     [this] { setPhoto(std::nullopt); }, this);
        m_foto->setObjectName(QStringLiteral("quickFoto"));
        valueRow->addWidget(m_foto);
        column->addLayout(valueRow);
        m_valoreErrore = errorLabel(QStringLiteral("quickValoreErrore"), this);
        column->addWidget(m_valoreErrore);
        column->addSpacing(4);

        column->addWidget(fieldLabel(QStringLiteral("Note (opzionale)"), this));
        // Notes may take more than a line: Return starts a new one, two are shown.
        m_note = new QPlainTextEdit(this);
        m_note->setObjectName(QStringLiteral("quickNote"));
        m_note->setTabChangesFocus(true);
        // Two text lines plus 22 pixels for the frame and padding.
        m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * 2 + 22);
        column->addWidget(m_note);

        m_errore = errorLabel(QStringLiteral("quickErrore"), this);
        column->addWidget(m_errore);
        column->addSpacing(6);

        m_registra = new QPushButton(this);
        m_registra->setObjectName(QStringLiteral("quickRegistra"));
        m_registra->setProperty("variant", QStringLiteral("filled"));
        m_registra->setMinimumHeight(46);
        // The spinner is a child of the button. render() sets its position and whether it runs.
        m_rotella = new Rotella(18, Qt::white, m_registra, 2);
        column->addWidget(m_registra);

        // activated fires only on the user's choice, not on scegli's own setCurrentIndex, so the
        // two cannot call each other in a loop.
        connect(m_punto, &QComboBox::activated, this, [this](int index) { scegli(m_punto->itemData(index).toLongLong()); });
        connect(m_segno, &QToolButton::clicked, this, [this] {
            // The cursor goes back to the end and the focus back to the field, so typing goes on
            // after the sign.
            m_valore->setText(cambiaSegno(m_valore->text()));
            m_valore->setCursorPosition(int(m_valore->text().size()));
            m_valore->setFocus();
        });
        // textEdited comes only from the user. The value error clears as soon as the user types,
        // and render runs only when there was an error to clear.
        connect(m_valore, &QLineEdit::textEdited, this, [this] {
            if (m_valoreErr) {
                m_valoreErr.reset();
                render();
            }
        });
        // Return and the button both start a save. save() returns at once while a save or an
        // upload is running, so repeated triggers do nothing.
        connect(m_valore, &QLineEdit::returnPressed, this, [this] { spawn(save()); });
        connect(m_registra, &QPushButton::clicked, this, [this] { spawn(save()); });

        if (m_points.size() == 1)
            scegli(m_points.first().id);
        render();
        // A value, a note or a photo not yet recorded is not dropped by a stray Escape or tap.
        chiediPrimaDiChiudere(this, [this] {
            return !m_saving && (!campoVuoto(m_valore->text()) || !m_note->toPlainText().trimmed().isEmpty() || m_photoUrl.has_value());
        });
    }

private:
    // Linear search of m_points for the selected id. Returns nullptr when nothing is chosen or the
    // id is not in the list. The pointer refers into m_points.
    [[nodiscard]] const TemperaturePoint *punto() const
    {
        if (!m_selected)
            return nullptr;
        for (const TemperaturePoint &p : m_points) {
            if (p.id == *m_selected)
                return &p;
        }
        return nullptr;
    }

    void scegli(qint64 id)
    {
        m_selected = id;
        m_puntoErr.reset();
        m_punto->setCurrentIndex(m_punto->findData(id));
        const TemperaturePoint *p = punto();
        const QString text = m_valore->text().trimmed();
        // A freezer with an empty field gets a "-" with the cursor after it. Switching to a point
        // that is not a freezer removes a lone "-" left from before. Any other text is kept as
        // typed.
        if (p && congelatore(*p) && text.isEmpty()) {
            // Ready for a freezer's reading.
            m_valore->setText(QStringLiteral("-"));
            m_valore->setCursorPosition(1);
        } else if (p && !congelatore(*p) && text == QLatin1String("-")) {
            m_valore->clear();
        }
        render();
    }

    void setPhoto(std::optional<QString> url)
    {
        m_photoUrl = std::move(url);
        render();
    }

    // Idempotent: it reads only the state fields, so it can run after any change.
    void render()
    {
        const TemperaturePoint *p = punto();
        m_limiti->setVisible(p);
        if (p)
            m_limiti->setText(QStringLiteral("Limiti: da ") + Formato::gradi(p->minThreshold) + QStringLiteral(" a ")
                              + Formato::gradi(p->maxThreshold) + QStringLiteral(" °C"));
        showError(m_puntoErrore, m_puntoErr);
        showError(m_valoreErrore, m_valoreErr);
        showError(m_errore, m_generale);
        m_foto->setPhotoUrl(m_photoUrl);
        m_foto->setBusy(m_uploading);
        // A photo still on its way would be left out of the reading: wait for it.
        m_registra->setEnabled(!m_saving && !m_uploading);
        m_registra->setText(m_saving ? QStringLiteral("Salvataggio…") : QStringLiteral("Registra"));
        m_registra->setIcon(m_saving ? QIcon() : materialIcon(QStringLiteral("add"), themeColors(isDarkContext(this)).onAccent, 20));
        // Vertically centred: with a 46-pixel button and an 18-pixel spinner the spinner sits at y
        // 14.
        m_rotella->move(18, (m_registra->height() - m_rotella->height()) / 2);
        m_rotella->setRunning(m_saving);
    }

    QCoro::Task<> pickPhoto()
    {
        if (m_uploading || !m_scope)
            co_return;
        // The form can be destroyed while the upload is awaited (for example, when the sheet is
        // closed). After each co_await, members are touched only when self is still set.
        QPointer<QuickAddForm> self(this);
        m_uploading = true;
        render();
        const auto api = m_scope->haccpApi();
        PhotoService service(*m_scope->platform().imagePicker, m_scope->clock(), this);
        // Named, not a temporary of the awaited call: g++ 12 may destroy such temporaries twice.
        PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
        try {
            const auto result = co_await service.captureAndUpload(std::move(upload), false);
            // An empty result, such as a cancelled capture, keeps the previous photo.
            if (self && result)
                m_photoUrl = result->url;
        } catch (...) {
            if (self)
                m_generale = QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(std::current_exception());
        }
        if (!self)
            co_return;
        m_uploading = false;
        render();
    }

    QCoro::Task<> save()
    {
        if (m_saving || m_uploading || !m_scope)
            co_return;
        const TemperaturePoint *p = punto();
        const std::optional<double> valore = leggiValore(m_valore->text());
        // Both errors are set in one pass, so a missing point and a missing value show together.
        m_puntoErr = p ? std::nullopt : std::optional<QString>(QStringLiteral("Scegli dove hai misurato"));
        m_valoreErr = valore ? std::nullopt : std::optional<QString>(QStringLiteral("Scrivi la temperatura, per esempio 4 o -18"));
        m_generale.reset();
        render();
        if (!p || !valore)
            co_return;
        // A copy, because the pointer into m_points cannot be used once the form may be gone after
        // the awaits.
        const TemperaturePoint point = *p;
        QPointer<QuickAddForm> self(this);
        if (fuoriLimite(point, *valore)) {
            const QString testo = point.name + QStringLiteral(" deve stare fra ") + Formato::gradi(point.minThreshold)
                + QStringLiteral(" e ") + Formato::gradi(point.maxThreshold) + QStringLiteral(" °C.\n\n")
                + QStringLiteral("Se la registri si apre un allarme con la sua non conformità. Controlla di averla scritta giusta.");
            const QString titolo = Formato::gradi(*valore) + QStringLiteral(" °C è fuori limite");
            const QString conferma = QStringLiteral("È giusta, registra");
            // Only a confirmation goes on to the save. Otherwise the field is reset for retyping;
            // a freezer gets its leading "-" back.
            const bool ok = co_await chiediFuoriLimite(this, titolo, testo, conferma);
            if (!ok) {
                // To correct: the value, ready to be typed again.
                if (self)
                    m_valore->daRiscrivere(congelatore(point));
                co_return;
            }
        }
        if (!self || !m_scope)
            co_return;
        m_saving = true;
        render();
        const auto api = m_scope->haccpApi();
        HaccpApi::TemperatureLogOptions options;
        const QString note = m_note->toPlainText().trimmed();
        if (!note.isEmpty())
            options.notes = note;
        options.photoUrl = m_photoUrl;
        // Kept in locals because they are needed after the sheet may have been destroyed, when
        // members can no longer be read.
        QPointer<QWidget> caller(m_caller);
        const std::function<void()> afterSave = m_afterSave;
        try {
            const TemperatureLog log = co_await api->saveTemperatureLog(point.id, *valore, options);
            if (self) {
                m_valore->clear();
                m_note->clear();
                m_photoUrl.reset();
                m_saving = false;
                render();
            }
            // The sheet closes now: the message shows on the page below it.
            QWidget *where = caller ? caller.data() : (self ? static_cast<QWidget *>(self.data()) : nullptr);
            if (where) {
                if (log.inRange)
                    showAppSnack(where, QStringLiteral("Temperatura registrata"));
                else
                    showAppSnack(where, QStringLiteral("Fuori limite: allarme aperto su ") + point.name, SnackOptions::errore());
            }
            if (afterSave)
                afterSave();
            // afterSave runs before the close, so the page below reloads while the success message
            // is already showing.
            if (self)
                BottomSheet::closeWith(this);
            co_return;
        } catch (...) {
            // The failure shows inside the form while it is still visible; otherwise it goes to
            // the caller as a snack. If neither exists, nothing is shown.
            const QString errore = QStringLiteral("Non registrata: ") + ApiClient::errMessage(std::current_exception());
            if (self && self->isVisible())
                m_generale = errore;
            else if (caller)
                // The sheet was dismissed while it saved: the reading is not there, and the page must say so.
                showAppSnack(caller, errore, SnackOptions::errore());
        }
        if (!self)
            co_return;
        m_saving = false;
        render();
    }

    QPointer<StateScope> m_scope;
    QList<TemperaturePoint> m_points;
    QPointer<QWidget> m_caller;
    std::function<void()> m_afterSave;
    std::optional<qint64> m_selected;
    std::optional<QString> m_photoUrl;
    bool m_saving = false;
    bool m_uploading = false;
    std::optional<QString> m_puntoErr;
    std::optional<QString> m_valoreErr;
    std::optional<QString> m_generale;

    QComboBox *m_punto;
    QLabel *m_limiti;
    QLabel *m_puntoErrore;
    QToolButton *m_segno;
    CampoSegno *m_valore;
    PhotoIconButton *m_foto;
    QLabel *m_valoreErrore;
    QPlainTextEdit *m_note;
    QLabel *m_errore;
    QPushButton *m_registra;
    Rotella *m_rotella;
};

} // namespace

// Opens the quick-add form in a bottom sheet and completes when the sheet completes. The afterSave
// it builds is guarded by QPointers, because it can run after the scope or the window is gone.
QCoro::Task<> apriRegistrazioneTemperatura(QWidget *context, StateScope &scope, QList<TemperaturePoint> points,
                                           std::function<void()> onSaved)
{
    QPointer<StateScope> scopeGuard(&scope);
    // The top-level window of the context, so that a temperature screen anywhere in it is
    // reloaded. A null context reloads no screen.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    auto afterSave = [scopeGuard, window, onSaved] {
        // Today's and the week's readings of the temperature screen, then the day's activities.
        if (window) {
            const auto screens = window->findChildren<TemperatureScreen *>();
            for (TemperatureScreen *screen : screens) {
                screen->todayLogs().reload();
                screen->weekLogs().reload();
            }
        }
        if (scopeGuard)
            notifyAttivitaChanged(*scopeGuard);
        if (onSaved)
            onSaved();
    };
    auto *form = new QuickAddForm(scope, std::move(points), context, std::move(afterSave));
    co_await BottomSheet::open(context, form);
}

} // namespace haccp
