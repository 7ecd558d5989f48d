/*
 * Shows one checklist of a template to fill in, resume or read, and saves it. The constructor
 * picks a mode: with no log, a fresh list from the template; a log of today not yet complete is
 * resumed as m_base; anything else is shown read-only through m_readOnly. render draws the
 * counter, the date, the notice and the save button, then renderItems rebuilds every item row, and
 * each edit updates m_items, sets m_dirty and renders again. save sends a snapshot of the page and
 * closes it on success. On a 409 it merges another person's ticks instead.
 */
#include "features/checklist/checklist_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/photo_service.h"
#include "features/checklist/checklist_screen.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/photo_field.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Shown both in the notice of a checklist completed today and after a save refused as already
// completed.
const QString kRettifica = QStringLiteral("Per correggerla serve una rettifica: la fa un responsabile dallo Storico.");
constexpr int kMaxWidth = 760;

// The question asked by the close guard and by esciSeConfermato when ticks or notes are still
// unsaved.
ConfermaOptions domandaUscitaPulizia()
{
    return domandaUscitaSenzaSalvare(QStringLiteral("Le spunte e le note di questa pulizia non sono ancora salvate: uscendo si perdono."));
}

const QLocale &italiano()
{
    // Built once; gives Italian weekday and month names to the notice's date whatever the system
    // locale is.
    static const QLocale locale(QLocale::Italian, QLocale::Italy);
    return locale;
}

// The 409 answer of a save that another person overtook: the server's log; none for any other failure.
std::optional<ChecklistLog> compilazioneCambiata(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        const QJsonObject body = e.body();
        if (e.status() != 409 || body.value(QStringLiteral("code")).toString() != QLatin1String("COMPILAZIONE_CAMBIATA")
            || !body.value(QStringLiteral("log")).isObject())
            return std::nullopt;
        try {
            return ChecklistLog::fromJson(body.value(QStringLiteral("log")).toObject());
        } catch (...) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

bool registrazioneChiusa(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.status() == 409 && e.code() == QLatin1String("REGISTRATION_CLOSED");
    } catch (...) {
        return false;
    }
}

} // namespace

ChecklistDetailScreen::ChecklistDetailScreen(ChecklistTemplate tmpl, std::optional<ChecklistLog> log, QDateTime openedAt, QWidget *parent)
    : QWidget(parent), m_template(std::move(tmpl)), m_openedAt(openedAt.isValid() ? openedAt : QDateTime::currentDateTime())
{
    setObjectName(QStringLiteral("ChecklistDetailScreen"));
    // The close guard asks only when the page is editable and has unsaved changes.
    chiediPrimaDiChiudere(this, [this] { return !isReadOnly() && m_dirty; }, domandaUscitaPulizia());

    // Choosing the mode.
    if (!log) {
        iniziaNuova();
    } else if (eOggi(log->logDate) && log->status != QLatin1String("complete")) {
        m_base = log;
        m_items = vociDaRiprendere(m_template.items, log->items);
    } else {
        m_readOnly = log;
        // Read-only items keep their description, required flag, tick and photo.
        m_items = copia(log->items);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("checklistBarra"));
    bar->setFixedHeight(56);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("QFrame#checklistBarra { background: palette(window); border-bottom: 1px solid palette(mid); }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("checklistIndietro"));
    back->setToolTip(QStringLiteral("Indietro"));
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), themeColors(isDarkContext(this)).text));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] { spawn(esciSeConfermato()); });
    barRow->addWidget(back);
    m_title = new QLabel(m_template.title, bar);
    m_title->setObjectName(QStringLiteral("checklistTitolo"));
    m_title->setProperty("role", QStringLiteral("titleMedium"));
    barRow->addSpacing(6);
    barRow->addWidget(m_title, 1);
    outer->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *body = new QWidget(page);
    body->setMaximumWidth(kMaxWidth);
    centre->addStretch(0);
    centre->addWidget(body, 1);
    centre->addStretch(0);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);

    // The counter card.
    auto *counter = new QFrame(body);
    counter->setProperty("card", true);
    auto *counterRow = new QHBoxLayout(counter);
    counterRow->setContentsMargins(16, 14, 16, 14);
    m_contatore = new QLabel(counter);
    m_contatore->setObjectName(QStringLiteral("checklistContatore"));
    m_contatore->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 800; color: palette(highlight);"));
    counterRow->addWidget(m_contatore);
    auto *counterText = new QLabel(QStringLiteral("voci spuntate"), counter);
    counterRow->addSpacing(6);
    counterRow->addWidget(counterText, 1);
    m_data = new QLabel(counter);
    m_data->setObjectName(QStringLiteral("checklistData"));
    m_data->setProperty("role", QStringLiteral("muted"));
    counterRow->addWidget(m_data);
    m_column->addWidget(counter);

    m_fatteTutte = new QPushButton(QStringLiteral("Fatte tutte"), body);
    m_fatteTutte->setObjectName(QStringLiteral("checklistFatteTutte"));
    m_fatteTutte->setIcon(materialIcon(QStringLiteral("done_all"), accentOf(this), 20));
    m_fatteTutte->setCursor(Qt::PointingHandCursor);
    connect(m_fatteTutte, &QPushButton::clicked, this, &ChecklistDetailScreen::fatteTutte);
    m_column->addWidget(m_fatteTutte, 0, Qt::AlignRight);

    m_vociLayout = new QVBoxLayout;
    m_vociLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_vociLayout);

    auto *notesLabel = new QLabel(QStringLiteral("Note"), body);
    notesLabel->setProperty("role", QStringLiteral("titleSmall"));
    m_column->addSpacing(4);
    m_column->addWidget(notesLabel);
    m_note = new QPlainTextEdit(body);
    m_note->setObjectName(QStringLiteral("checklistNote"));
    m_note->setTabChangesFocus(true);
    // Room for three lines of text plus 26 px of frame and margins.
    m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * 3 + 26);
    {
        // Filled with signals blocked, so loading the saved notes does not mark the page dirty.
        const QSignalBlocker quiet(m_note);
        m_note->setPlainText(m_readOnly ? m_readOnly->notes.value_or(QString()) : m_base ? m_base->notes.value_or(QString()) : QString());
    }
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!isReadOnly())
            m_dirty = true;
    });
    m_column->addWidget(m_note);

    m_salva = new QPushButton(body);
    m_salva->setObjectName(QStringLiteral("checklistSalva"));
    m_salva->setProperty("variant", QStringLiteral("filled"));
    m_salva->setMinimumHeight(48);
    m_salva->setCursor(Qt::PointingHandCursor);
    // The spinner is a child of the save button; render shows it and places it.
    m_rotellaSalva = new RotellaAttesa(18, Qt::white, m_salva);
    m_rotellaSalva->hide();
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    m_column->addSpacing(6);
    m_column->addWidget(m_salva);
    m_column->addStretch(1);

    m_scroll->setWidget(page);
    outer->addWidget(m_scroll, 1);

    if (parent)
        bind();
    render();
}

ChecklistDetailScreen::~ChecklistDetailScreen() = default;

bool ChecklistDetailScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void ChecklistDetailScreen::bind()
{
    // Items are rebuilt once the scope is known, since photo thumbnails take the server base from
    // it.
    m_scope = findAbove<StateScope>(this);
    if (m_scope)
        renderItems();
}

QDateTime ChecklistDetailScreen::now() const
{
    // The scope's clock once bound, otherwise the time the page was opened.
    return m_scope ? m_scope->clock().now() : m_openedAt;
}

bool ChecklistDetailScreen::eOggi(const QDate &day) const
{
    return day == now().date();
}

void ChecklistDetailScreen::iniziaNuova()
{
    // Dropping both logs makes the page a new, editable compilation; every template item starts
    // unticked and without a photo.
    m_base.reset();
    m_readOnly.reset();
    m_items.clear();
    for (const ChecklistItem &t : m_template.items)
        m_items.append(ChecklistItem{t.description, t.required, false, std::nullopt});
}

QList<ChecklistItem> ChecklistDetailScreen::copia(const QList<ChecklistItem> &items)
{
    QList<ChecklistItem> out;
    for (const ChecklistItem &i : items)
        out.append(ChecklistItem{i.description, i.required, i.checked, i.photoUrl});
    return out;
}

QString ChecklistDetailScreen::baseUrl() const
{
    return m_scope ? m_scope->authStorage().serverBase() : QString();
}

void ChecklistDetailScreen::render()
{
    const bool readOnly = isReadOnly();
    // For example, three of five items ticked shows "3 / 5".
    const qsizetype ticked = std::count_if(m_items.begin(), m_items.end(), [](const ChecklistItem &i) { return i.checked; });
    m_contatore->setText(QStringLiteral("%1 / %2").arg(ticked).arg(m_items.size()));
    m_data->setText((readOnly ? m_readOnly->logDate : now().date()).toString(QStringLiteral("dd/MM/yyyy")));

    // The notice is rebuilt on each render: the old one is hidden now and deleted later, and a new
    // one goes to the top of the column only when the page is read-only.
    if (m_avviso) {
        m_avviso->hide();
        m_avviso->deleteLater();
        m_avviso = nullptr;
    }
    if (readOnly) {
        m_avviso = avvisoSolaLettura();
        m_column->insertWidget(0, m_avviso);
    }

    // "Fatte tutte" appears only while the page is editable and at least one item is unticked.
    m_fatteTutte->setVisible(!readOnly && ticked < m_items.size());
    m_fatteTutte->setEnabled(!m_saving);
    m_note->setReadOnly(readOnly || m_saving);
    m_salva->setVisible(!readOnly);
    // Save is also blocked during an upload, so nothing is sent while a photo's URL is still on
    // its way.
    m_salva->setEnabled(!m_saving && !m_uploading);
    // The leading spaces leave room for the spinner drawn to the left of the text.
    m_salva->setText(m_saving ? QStringLiteral("     Salvataggio…") : QStringLiteral("Salva pulizia"));
    m_salva->setIcon(m_saving ? QIcon() : materialIcon(QStringLiteral("check"), themeColors(isDarkContext(this)).onAccent, 20));
    m_rotellaSalva->setVisible(m_saving);
    if (m_saving) {
        const int textWidth = m_salva->fontMetrics().horizontalAdvance(QStringLiteral("Salvataggio…"));
        // The spinner sits 16 px left of the centred text width: on a 300 px button with 100 px of
        // text it goes to x 84, centred vertically.
        m_rotellaSalva->move((m_salva->width() - textWidth) / 2 - 16, (m_salva->height() - m_rotellaSalva->height()) / 2);
    }
    renderItems();
}

QWidget *ChecklistDetailScreen::avvisoSolaLettura()
{
    // Only called with m_readOnly set.
    const ChecklistLog &log = *m_readOnly;
    const bool complete = log.status == QLatin1String("complete");
    const bool today = eOggi(log.logDate);
    const QString who = log.operatorName && !log.operatorName->isEmpty() ? QStringLiteral(" da ") + *log.operatorName : QString();
    const QString day = italiano().toString(log.logDate, QStringLiteral("dddd d MMMM"));
    QString text;
    // Three texts: a log of today, a complete log of another day, and an unfinished log of another
    // day. Only the first points to a correction; only the other two offer a new compilation
    // below.
    if (today) {
        text = QStringLiteral("Completata oggi") + who;
        // The completion time is shown in local time, as hours and minutes.
        if (log.completedAt)
            text += QStringLiteral(" alle ") + log.completedAt->toLocalTime().toString(QStringLiteral("HH:mm"));
        text += QStringLiteral(". ") + kRettifica;
    } else if (complete) {
        text = QStringLiteral("Fatta ") + day + who + QStringLiteral(". Qui la vedi e basta: se la rifai oggi, conta come una pulizia nuova.");
    } else {
        text = QStringLiteral("Iniziata ") + day + who
            + QStringLiteral(" e non conclusa. Quel giorno è passato: per farla adesso si comincia una compilazione nuova.");
    }
    // The success colour for complete, the warning colour otherwise; the card background is the
    // same colour at 8% opacity and is rebuilt when the theme changes.
    const QColor color = complete ? successOf(this) : warningOf(this);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("checklistAvviso"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    setThemeStyleSheet(card, [complete](const ThemeColors &c) {
        return QStringLiteral("QFrame#checklistAvviso { background: %1; border-radius: 14px; }").arg(rgbaCss(complete ? c.success : c.warning, 0.08));
    });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel(card);
    setIconPixmap(icon, complete ? QStringLiteral("verified") : QStringLiteral("history"), color, 22);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(text, card);
    label->setObjectName(QStringLiteral("checklistAvvisoTesto"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    column->addLayout(row);
    if (!today) {
        auto *again = new QPushButton(QStringLiteral("Nuova compilazione di oggi"), card);
        again->setObjectName(QStringLiteral("checklistNuovaCompilazione"));
        again->setProperty("variant", QStringLiteral("outlined"));
        again->setIcon(materialIcon(QStringLiteral("add_task"), accentOf(this), 20));
        again->setCursor(Qt::PointingHandCursor);
        connect(again, &QPushButton::clicked, this, [this] {
            // Starting over drops the read-only log, clears the notes without marking the page
            // dirty and renders the editable page.
            iniziaNuova();
            {
                const QSignalBlocker quiet(m_note);
                m_note->clear();
            }
            m_dirty = false;
            render();
        });
        column->addWidget(again, 0, Qt::AlignRight);
    }
    return card;
}

namespace {

// A click on a label toggles its item's check box.
class SpuntaDalTesto : public QObject {
public:
    // Parented to the label it watches, so it is deleted along with the label.
    SpuntaDalTesto(QCheckBox *check, QObject *parent) : QObject(parent), m_check(check) {}

protected:
    // A press is swallowed and only remembered. The release toggles the box only after a press on
    // this label, only when it ends inside the label, and only while the box is enabled. Both
    // events are consumed, so the label never acts on them itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_premuto = true;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const bool dentro = static_cast<QWidget *>(watched)->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (std::exchange(m_premuto, false) && dentro && m_check && m_check->isEnabled())
                m_check->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Guarded, because the box may already be gone when an event arrives.
    QPointer<QCheckBox> m_check;
    bool m_premuto = false;
};

} // namespace

void ChecklistDetailScreen::renderItems()
{
    // The items are built anew at every change: the focus goes back to the same place, read
    // before the old ones are hidden (hiding moves it on).
    QString focused;
    // Focus is recorded by object name, which carries the item index, as in "checklistSpunta_2",
    // so the matching widget in the new rows can take it back.
    if (QWidget *f = QApplication::focusWidget(); f && m_vociBox && m_vociBox->isAncestorOf(f))
        focused = f->objectName();
    if (m_vociBox) {
        m_vociBox->hide();
        // Deletion is deferred because this often runs from the toggled signal of a check box in
        // the old rows.
        m_vociBox->deleteLater();
    }
    m_vociBox = new QWidget;
    m_vociBox->setObjectName(QStringLiteral("checklistVoci"));
    auto *column = new QVBoxLayout(m_vociBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool readOnly = isReadOnly();
    for (int i = 0; i < m_items.size(); ++i) {
        const ChecklistItem &item = m_items.at(i);
        auto *card = new QFrame(m_vociBox);
        card->setObjectName(QStringLiteral("checklistVoce_%1").arg(i));
        card->setProperty("card", true);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        auto *check = new QCheckBox(card);
        check->setObjectName(QStringLiteral("checklistSpunta_%1").arg(i));
        // The state is set before the toggled connection is made, so building the rows never calls
        // setChecked.
        check->setChecked(item.checked);
        // Nothing changes under a running save: the page closes with what was sent.
        check->setEnabled(!readOnly && !m_saving);
        check->setCursor(Qt::PointingHandCursor);
        connect(check, &QCheckBox::toggled, this, [this, i](bool on) { setChecked(i, on); });
        row->addWidget(check, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *description = new QLabel(item.description, card);
        description->setObjectName(QStringLiteral("checklistDescrizione"));
        if (!readOnly) {
            // The text ticks the item as the box does.
            description->setCursor(Qt::PointingHandCursor);
            description->installEventFilter(new SpuntaDalTesto(check, description));
        }
        description->setWordWrap(true);
        description->setStyleSheet(fontSizeCss(14.5));
        texts->addWidget(description);
        if (item.required) {
            auto *required = new QLabel(QStringLiteral("Obbligatorio"), card);
            required->setProperty("role", QStringLiteral("muted"));
            texts->addWidget(required);
        }
        row->addLayout(texts, 1);

        const bool photo = item.photoUrl && !item.photoUrl->isEmpty();
        // During an upload only that row shows a spinner; the other rows keep their photo or
        // camera button.
        if (m_uploading == i) {
            auto *spinner = new RotellaAttesa(20, {}, card);
            spinner->setObjectName(QStringLiteral("checklistFotoInCorso"));
            row->addWidget(spinner, 0, Qt::AlignVCenter);
        } else if (photo) {
            std::function<void()> onTap;
            // A thumbnail can be tapped to take a new photo only while the page is editable; in
            // read-only mode it just shows.
            if (!readOnly)
                onTap = [this, i] { spawn(pickItemPhoto(i)); };
            auto *thumb = new PhotoIconButton(item.photoUrl, false, baseUrl(), onTap, {}, card);
            thumb->setObjectName(QStringLiteral("checklistFoto_%1").arg(i));
            row->addWidget(thumb, 0, Qt::AlignVCenter);
        } else if (!readOnly) {
            auto *camera = new QToolButton(card);
            camera->setObjectName(QStringLiteral("checklistFotoNuova_%1").arg(i));
            camera->setToolTip(QStringLiteral("Foto operazione"));
            camera->setIcon(materialIcon(QStringLiteral("photo_camera"), accentOf(this)));
            camera->setIconSize(QSize(22, 22));
            camera->setCursor(Qt::PointingHandCursor);
            // Camera buttons are off during any upload or save, since pickItemPhoto runs one
            // upload at a time.
            camera->setEnabled(!m_uploading && !m_saving);
            connect(camera, &QToolButton::clicked, this, [this, i] { spawn(pickItemPhoto(i)); });
            row->addWidget(camera, 0, Qt::AlignVCenter);
        }
        column->addWidget(card);
    }
    m_vociLayout->addWidget(m_vociBox);
    m_vociBox->show();

    // New widgets join the end of the Tab chain: put the items back where they stand, between
    // "Fatte tutte" and the notes.
    QWidget *previous = m_fatteTutte;
    const auto children = m_vociBox->findChildren<QWidget *>();
    for (QWidget *w : children) {
        // Each Tab-focusable child joins the chain, in the order findChildren returns them,
        // starting after "Fatte tutte"; the last one leads on to the notes.
        if (w->focusPolicy() & Qt::TabFocus) {
            setTabOrder(previous, w);
            previous = w;
        }
    }
    setTabOrder(previous, m_note);
    if (!focused.isEmpty()) {
        // A matching widget that is disabled, such as a check box during a save, does not get
        // focus back.
        if (auto *again = m_vociBox->findChild<QWidget *>(focused); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
    }
}

void ChecklistDetailScreen::setChecked(int index, bool checked)
{
    // A read-only page, a running save or an index outside the items leaves everything unchanged.
    if (isReadOnly() || m_saving || index < 0 || index >= m_items.size())
        return;
    m_items[index].checked = checked;
    m_dirty = true;
    render();
}

void ChecklistDetailScreen::fatteTutte()
{
    if (isReadOnly() || m_saving)
        return;
    // Every item is ticked, required or not.
    for (ChecklistItem &item : m_items)
        item.checked = true;
    m_dirty = true;
    render();
}

QCoro::Task<> ChecklistDetailScreen::pickItemPhoto(int index)
{
    // One upload at a time, none during a save, and only when the platform offers an image picker.
    if (m_uploading || m_saving || isReadOnly() || !m_scope || !m_scope->platform().imagePicker)
        co_return;
    QPointer<ChecklistDetailScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // Set before the render, so the row shows its spinner and save stays disabled until the upload
    // ends.
    m_uploading = index;
    render();
    try {
        PhotoService service(*scope->platform().imagePicker, scope->clock(), this);
        const std::shared_ptr<HaccpApi> api = scope->haccpApi();
        // Kept in a local: g++ 12 mishandles temporaries inside a co_await expression.
        PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
        // An empty result changes nothing.
        const auto result = co_await service.captureAndUpload(std::move(upload), false);
        // The index is checked again, since the items may have been replaced while the upload ran.
        if (result && self && index < self->m_items.size()) {
            self->m_items[index].photoUrl = result->url;
            self->m_dirty = true;
        }
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(std::current_exception()),
                         SnackOptions::errore());
    }
    // Reached after success, an empty result or a failure alike, so the row's spinner always goes
    // away.
    if (self) {
        self->m_uploading.reset();
        self->render();
    }
}

bool ChecklistDetailScreen::trattieniIndietro()
{
    // Returns false when no question is needed, leaving the back to its default handling;
    // otherwise the question runs asynchronously and the back is held.
    if (!vaChiestoPrimaDiChiudere(this))
        return false;
    spawn(esciSeConfermato());
    return true;
}

QCoro::Task<> ChecklistDetailScreen::esciSeConfermato()
{
    if (!vaChiestoPrimaDiChiudere(this)) {
        chiudi();
        co_return;
    }
    // m_leaving keeps a second back press from opening a second question.
    if (m_leaving)
        co_return;
    QPointer<ChecklistDetailScreen> self(this);
    m_leaving = true;
    const bool leave = co_await chiediUscitaDi(this);
    if (!self)
        co_return;
    m_leaving = false;
    if (leave) {
        // Clearing m_dirty first lets the close guard release the page without asking again.
        m_dirty = false;
        chiudi();
    }
}

void ChecklistDetailScreen::chiudi()
{
    // Pops only when the router can pop this page.
    if (AppRouter *router = AppRouter::of(this); router && router->canPop(this))
        router->pop(this);
}

QCoro::Task<> ChecklistDetailScreen::save()
{
    if (m_saving || m_uploading || isReadOnly() || !m_scope)
        co_return;
    QPointer<ChecklistDetailScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // The window is kept so the result snack bar still has a place to appear after the page
    // closes.
    QPointer<QWidget> window(this->window());
    m_saving = true;
    render();

    // A resumed log keeps its own day; a new one is dated by m_openedAt, so a page opened before
    // midnight and saved after it still counts for the day it was opened.
    const QDate day = m_base ? m_base->logDate : m_openedAt.date();
    // The updatedAt of the log being resumed is passed along with the save; a new compilation
    // sends none.
    const std::optional<QString> basatoSu = m_base ? m_base->updatedAt : std::nullopt;
    // Items and notes are copied before the await, so what is sent stays fixed while the page
    // keeps rendering.
    const QList<ChecklistItem> items = m_items;
    const QString notesText = m_note->toPlainText().trimmed();
    // Blank notes are sent as none.
    const std::optional<QString> notes = notesText.isEmpty() ? std::nullopt : std::optional<QString>(notesText);
    const std::optional<QStringList> photos = m_base ? std::optional<QStringList>(m_base->photoUrls) : std::nullopt;
    const std::shared_ptr<HaccpApi> api = scope->haccpApi();

    std::optional<ChecklistLog> saved;
    std::exception_ptr failure;
    try {
        saved = co_await api->saveChecklistLog(m_template.id, day, items, notes, photos, basatoSu);
    } catch (...) {
        failure = std::current_exception();
    }

    if (saved) {
        // The activity refresh is bumped even if the page was destroyed meanwhile, as long as the
        // scope still exists.
        if (scope)
            scope->attivitaRefresh().bump();
        if (!self)
            co_return;
        m_dirty = false;
        m_saving = false;
        const bool complete = saved->status == QLatin1String("complete");
        // Counts the required items still unticked in what was sent: with two of them, the message
        // ends "mancano 2 voci obbligatorie".
        const qsizetype missing = std::count_if(items.begin(), items.end(), [](const ChecklistItem &i) { return i.required && !i.checked; });
        QString message;
        // When the save reports registered oil changes, the message mentions them instead of
        // counting missing items.
        if (saved->cambiOlioRegistrati == 0) {
            if (complete)
                message = QStringLiteral("Pulizia completata");
            else if (missing == 0)
                message = QStringLiteral("Salvata, ma non risulta completa");
            else
                message = QStringLiteral("Salvata, ma non è finita: ")
                    + (missing == 1 ? QStringLiteral("manca 1 voce obbligatoria") : QStringLiteral("mancano %1 voci obbligatorie").arg(missing));
        } else {
            message = (complete ? QStringLiteral("Pulizia completata") : QStringLiteral("Salvata"))
                + QStringLiteral(" · cambio olio registrato, l'olio vecchio è nel fusto");
        }
        // The snack bar stays on the window once the page has gone.
        showAppSnack(window ? window.data() : this, message, complete ? SnackOptions() : SnackOptions::errore());
        chiudi();
        co_return;
    }

    if (!self)
        co_return;
    // On a conflict, the other person's ticks are merged into ours, and their notes fill ours only
    // when ours are blank. Their log becomes m_base, so the next save builds on their version;
    // m_dirty stays set.
    if (const auto theirs = compilazioneCambiata(failure)) {
        m_items = unisciSpunte(m_items, theirs->items);
        if (m_note->toPlainText().trimmed().isEmpty()) {
            const QSignalBlocker quiet(m_note);
            m_note->setPlainText(theirs->notes.value_or(QString()));
        }
        m_base = theirs;
        showAppSnack(this,
                     QStringLiteral("Intanto un'altra persona ha salvato questa pulizia: ho unito le sue spunte alle tue. "
                                    "Ricontrolla e salva di nuovo."),
                     SnackOptions::errore());
    } else if (registrazioneChiusa(failure)) {
        showAppSnack(this, QStringLiteral("Questa pulizia risulta già completata oggi. ") + kRettifica, SnackOptions::errore());
    } else {
        showAppSnack(this, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
    }
    // Reached by every failure path: the controls unlock and the rows become editable again.
    m_saving = false;
    render();
}

} // namespace haccp
