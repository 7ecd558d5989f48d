/*
 * Builds the shared pieces of the administration screens: a per-scope holder of the environment
 * and user lists, plus factories for list cards, avatars, icon buttons, list pages and editor
 * sheet footers. AdminLists lives as a child of the StateScope, and its loaders fetch through the
 * scope's HaccpApi whenever asked. When the session's API changes, it reloads or resets the lists
 * that were already in use. The editor helpers work as a pipeline: piedeFoglio makes the error
 * line and BottoneSalva, salvaFoglio runs a request with the button busy, and esitoSalvataggio
 * either closes the sheet or shows the failure.
 */
#include "features/admin/admin_parts.h"

#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

// Looks among the scope's direct children first, so repeated calls on one scope share a single
// instance and its loaded data.
AdminLists &AdminLists::of(StateScope &scope)
{
    if (auto *lists = scope.findChild<AdminLists *>(QString(), Qt::FindDirectChildrenOnly))
        return *lists;
    // The new object is parented to the scope, so it lives and dies with it and the next lookup
    // finds it.
    return *new AdminLists(scope);
}

AdminLists::AdminLists(StateScope &scope) : QObject(&scope)
{
    // The fetch lambdas can run after the scope is gone; the guarded pointer turns that case into
    // an AppError instead of a dangling access.
    QPointer<StateScope> s(&scope);
    const auto noScope = [] { return AppError(QStringLiteral("Applicazione non pronta")); };
    envs.setFetch([s, noScope]() -> QCoro::Task<QList<Environment>> {
        if (!s)
            throw noScope();
        const auto api = s->haccpApi();
        co_return co_await api->listEnvironments();
    });
    users.setFetch([s, noScope]() -> QCoro::Task<QList<User>> {
        if (!s)
            throw noScope();
        const auto api = s->haccpApi();
        co_return co_await api->listUsers();
    });
    envUsers.setFetch([s, noScope]() -> QCoro::Task<QList<User>> {
        if (!s)
            throw noScope();
        const auto api = s->haccpApi();
        co_return co_await api->listEnvUsers();
    });
    // A new session (another user or environment) makes what was loaded stale.
    connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
        // No scope or no session user counts as not admin, so the admin-only lists get reset
        // rather than fetched.
        const auto user = s ? s->utenteSessione() : std::nullopt;
        const bool admin = user && user->isSuperAdmin();
        const auto refresh = [](auto &loader, bool mayRead) {
            // Loaders at generation zero are left untouched, so a session change does not start
            // fetches for lists nobody has asked for.
            if (loader.generation() == 0)
                return;
            if (mayRead)
                loader.reload();
            else
                loader.reset();
        };
        refresh(envs, admin);
        refresh(users, admin);
        // The environment's user list follows a different permission than the two admin lists.
        refresh(envUsers, s && s->gestisceLocale());
    });
}

// The name wins even when the e-mail is set. For example, a name "eva" gives "E", and an empty
// name with an empty e-mail gives an empty string.
QString inizialeUtente(const User &user)
{
    const QString source = user.name.isEmpty() ? user.email : user.name;
    return source.isEmpty() ? QString() : source.left(1).toUpper();
}

namespace admin {

QLabel *avatar(const QString &letter, const QString &icon, const QColor &color, QWidget *parent)
{
    constexpr int kSize = 40;
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("avatar"));
    label->setFixedSize(kSize, kSize);
    label->setAlignment(Qt::AlignCenter);
    // Radius kSize / 2 = 20 on a 40×40 label makes it round; the background is the tint at 12 %
    // alpha and the text is the tint at full strength.
    setThemeStyleSheet(label, [tint = ThemeTint(color)](const ThemeColors &c) {
        const QColor now = tint.in(c);
        return QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; font-weight: 700; font-size: 16px; }")
            .arg(rgbaCss(now, 0.12), now.name())
            .arg(kSize / 2);
    });
    // Plain text format keeps a letter from ever being read as rich text; with an icon, the letter
    // is ignored.
    if (icon.isEmpty()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(letter);
    } else {
        setIconPixmap(label, icon, color, 22);
    }
    return label;
}

// Takes ownership of leading, title and every trailing widget by reparenting them to the card.
QFrame *scheda(const QString &name, QWidget *leading, QWidget *title, const QString &subtitle, const QList<QWidget *> &trailing,
               QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the card's object name, so the border and radius stay on the card and do
    // not cascade to its child widgets.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: palette(base); border: 1px solid palette(mid); border-radius: 14px; }").arg(name));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(14);
    leading->setParent(card);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title->setParent(card);
    texts->addWidget(title);
    // One line each, cut with an ellipsis: a long name never pushes the buttons out of the card.
    auto *sub = new EtichettaTroncata(subtitle, 1, card);
    sub->setObjectName(QStringLiteral("schedaSottotitolo"));
    sub->setProperty("role", QStringLiteral("muted"));
    sub->setStyleSheet(fontSizeCss(12.5));
    // A minimum width of 1 lets the layout shrink the subtitle below its text width, which is what
    // lets the ellipsis appear.
    sub->setMinimumWidth(1);
    texts->addWidget(sub);
    // Stretch 1 gives all spare width to the texts, while the trailing buttons stay at their
    // natural size on the right.
    row->addLayout(texts, 1);
    for (QWidget *w : trailing) {
        w->setParent(card);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    return card;
}

QFrame *schedaErrore(const QString &name, const QString &text, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    setThemeStyleSheet(card, [name](const ThemeColors &c) {
        return QStringLiteral("QFrame#%1 { background: %2; border-radius: 14px; }").arg(name, rgbaCss(c.danger, 0.08));
    });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto *label = new QLabel(text, card);
    label->setObjectName(name + QStringLiteral("Testo"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The text colour comes from a palette role rather than from the theme lambda above.
    label->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
    column->addWidget(label);
    return card;
}

// The icon is tinted with the parent's muted colour at 22 px, and the tooltip also serves as the
// accessible name for screen readers.
QToolButton *bottoneIcona(const QString &name, const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(materialIcon(icon, mutedOf(parent), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QScrollArea *scrollLista(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

EtichettaTroncata *titoloScheda(const QString &text, QWidget *parent)
{
    auto *title = new EtichettaTroncata(text, 1, parent);
    title->setObjectName(QStringLiteral("schedaTitolo"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; %1;").arg(fontSizeCss(14.5)));
    return title;
}

// The content widget is made without a parent: the caller reaches it through
// column->parentWidget() and must hand it over, as mostraLista does with sostituisciContenuto.
QVBoxLayout *colonnaLista(const QString &name, int bottomMargin)
{
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, bottomMargin);
    column->setSpacing(8);
    return column;
}

void attesaLista(QVBoxLayout *column)
{
    // Stretches of 1 above and 2 below put the 32 px spinner at about a third of the page height
    // instead of the middle.
    column->addStretch(1);
    column->addWidget(new RotellaAttesa(32, {}, column->parentWidget()), 0, Qt::AlignHCenter);
    column->addStretch(2);
}

// The error line goes into the column before the button, so a failure appears just above "Salva".
PiedeFoglio piedeFoglio(QVBoxLayout *column, const QString &prefix, QWidget *parent)
{
    PiedeFoglio piede{new RigaErrore({}, parent), new BottoneSalva(prefix + QStringLiteral("Salva"), parent)};
    piede.errore->setObjectName(prefix + QStringLiteral("Errore"));
    column->addWidget(piede.errore);
    column->addWidget(piede.salva);
    return piede;
}

// An empty failure means success and closes the sheet with true. Otherwise the sheet stays open
// with the reason shown and the button enabled again.
void esitoSalvataggio(QWidget *sheet, const QString &failure, const PiedeFoglio &piede)
{
    if (failure.isEmpty()) {
        BottomSheet::closeWith(sheet, true);
        return;
    }
    piede.errore->setMessage(failure);
    piede.salva->setBusy(false);
}

QCoro::Task<> salvaFoglio(QWidget *sheet, PiedeFoglio piede, std::function<QCoro::Task<QString>()> richiesta)
{
    // The sheet may be closed or destroyed while the request is awaited; the guard is checked
    // before anything of it is touched.
    QPointer<QWidget> self(sheet);
    piede.salva->setBusy(true);
    QString failure;
    try {
        failure = co_await richiesta();
    } catch (...) {
        // Any exception, not only API errors, becomes the "Non salvato: " sentence, so the button
        // never stays busy after a throw.
        failure = QStringLiteral("Non salvato: ") + ApiClient::errMessage(std::current_exception());
    }
    if (self)
        esitoSalvataggio(self, failure, piede);
}

void chiediSeModificato(QWidget *form, const BottoneSalva *salva, std::function<QString()> altro)
{
    // The busy check can run after the button is gone; a destroyed button then counts as not busy.
    QPointer<const BottoneSalva> save(salva);
    chiediSeCampiCambiati(form, [save] { return save && save->isBusy(); }, std::move(altro));
}

// Only the name's edit is kept, while e-mail and password stay whole Campo values so validaPersona
// can mark errors on them. Fields are added in the order name, e-mail, password.
CampiPersona campiPersona(QVBoxLayout *column, const QString &prefix, const QString &passwordLabel, QWidget *parent)
{
    const Campo nome = campo(prefix + QStringLiteral("Nome"), QStringLiteral("Nome"), {}, parent);
    column->addWidget(nome.box);
    CampiPersona campi{nome.edit, campo(prefix + QStringLiteral("Email"), QStringLiteral("Email *"), {}, parent),
                       campo(prefix + QStringLiteral("Password"), passwordLabel, {}, parent)};
    // No auto-uppercase keeps on-screen keyboards from capitalising the first letter of the
    // address.
    campi.email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(campi.email.box);
    campoPassword(campi.password.edit);
    column->addWidget(campi.password.box);
    return campi;
}

bool validaPersona(const CampiPersona &campi, bool needsPassword, const QString &noPassword)
{
    // The e-mail is trimmed, so spaces alone count as missing; the password is checked untrimmed.
    const bool noEmail = campi.email.edit->text().trimmed().isEmpty();
    const bool missingPassword = needsPassword && campi.password.edit->text().isEmpty();
    // Both fields are set on every call, so an error from an earlier attempt is cleared once the
    // field is filled.
    setFieldError(campi.email, noEmail ? QStringLiteral("Serve l'email") : QString());
    setFieldError(campi.password, missingPassword ? noPassword : QString());
    return !noEmail && !missingPassword;
}

} // namespace admin

// The spinner is created before setBusy(false), which needs it to set the idle text, the check
// icon and the spinner position.
BottoneSalva::BottoneSalva(const QString &name, QWidget *parent) : QPushButton(parent)
{
    setObjectName(name);
    setProperty("variant", QStringLiteral("filled"));
    setMinimumHeight(46);
    setCursor(Qt::PointingHandCursor);
    m_spinner = new RotellaAttesa(18, Qt::white, this);
    m_spinner->setObjectName(name + QStringLiteral("Rotella"));
    m_spinner->hide();
    setBusy(false);
}

void BottoneSalva::setBusy(bool busy)
{
    m_busy = busy;
    // Disables the button while busy through abilitaTenendoIlFuoco, with the parent widget passed
    // along.
    abilitaTenendoIlFuoco(this, !busy, parentWidget());
    setText(busy ? QStringLiteral("Salvataggio…") : m_testo);
    // The spinner takes the icon's place: an empty icon of the same size keeps the text still.
    if (busy) {
        QPixmap blank(20, 20);
        blank.fill(Qt::transparent);
        setIcon(QIcon(blank));
    } else {
        setIcon(materialIcon(QStringLiteral("check"), themeColors(isDarkContext(this)).onAccent, 20));
    }
    setIconSize(QSize(20, 20));
    m_spinner->setVisible(busy);
    // A null event repositions the spinner without calling the base handler, because the text
    // width just changed.
    resizeEvent(nullptr);
}

// While busy the new words are stored but "Salvataggio…" stays shown until setBusy(false).
void BottoneSalva::setTesto(const QString &testo)
{
    m_testo = testo;
    setBusy(m_busy);
}

void BottoneSalva::resizeEvent(QResizeEvent *event)
{
    if (event)
        QPushButton::resizeEvent(event);
    // Where the icon sits: left of the centred text.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Centres text plus 20 px icon plus 6 px as one block and takes its left edge. For example,
    // width 200 and text 80 give (200 − 80 − 26) / 2 = 47, so the spinner sits at x 48; qMax keeps
    // it at 0 or more when the text is too wide.
    const int x = (width() - textWidth - 20 - 6) / 2;
    m_spinner->move(qMax(0, x + 1), (height() - m_spinner->height()) / 2);
}

} // namespace haccp
