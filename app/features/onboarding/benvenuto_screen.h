#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class Rotella;
class StateScope;

// "/benvenuto": the new venue's manager picks the temperature points and cleaning checklists to
// start with and invites the staff; at the end they are created, onboarding is marked as done
// and the guided tour is armed for the shell.
class BenvenutoScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;
    static constexpr int kSteps = 4;

    struct PuntoBozza {
        QString name;
        QString type;
        double lower = 0;
        double upper = 0;
    };
    struct ChecklistBozza {
        QString title;
        QString frequency;
        std::optional<QString> dueTime;
        QStringList items;
        bool kept = true;
    };
    struct InvitoBozza {
        QString name;
        QString email;
    };

    explicit BenvenutoScreen(QWidget *parent = nullptr);
    ~BenvenutoScreen() override;

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] const QList<PuntoBozza> &points() const { return m_points; }
    [[nodiscard]] const QList<ChecklistBozza> &checklists() const { return m_checklists; }
    [[nodiscard]] const QList<InvitoBozza> &invitations() const { return m_invitations; }

    // A limit as text: whole numbers without decimals, others in their shortest form.
    [[nodiscard]] static QString fmt(double value);
    // The frequency line of a checklist.
    [[nodiscard]] static QString frequenza(const ChecklistBozza &entry);

    void avanti();
    void indietro();
    QCoro::Task<> concludi(bool salta = false);

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void renderBars();
    void fillStep();
    QWidget *intro(const QString &text);
    QPushButton *aggiungi(const QString &name, const QString &label, const QString &icon);
    QWidget *benvenuto();
    QWidget *frigoriferi();
    QWidget *pulizie();
    QWidget *squadra();
    void liberaDopo(QWidget *content);
    QCoro::Task<> semina(StateScope &scope);

    QPointer<StateScope> m_scope;
    QLabel *m_title;
    QPushButton *m_salta;
    QWidget *m_progress;
    QWidget *m_page;
    QVBoxLayout *m_pageColumn;
    QPointer<QWidget> m_content;
    QPushButton *m_indietro;
    QPushButton *m_avanti;
    Rotella *m_spinner;

    int m_step = 0;
    bool m_busy = false;
    bool m_done = false;
    QList<PuntoBozza> m_points;
    QList<ChecklistBozza> m_checklists;
    QList<InvitoBozza> m_invitations;
    // Addresses invited in this visit: a retry after a failed onboarding mark sends them no
    // second mail.
    QSet<QString> m_invitati;
};

} // namespace haccp
