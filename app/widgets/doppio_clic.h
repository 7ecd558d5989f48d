#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

namespace haccp {

// A double click whose first click closed what it landed on (a "Salva" that ends a page, a sheet
// or a dialog) acts once: Qt hands the second click to whatever now lies underneath, which takes
// it for a click of its own. This filter drops that second click (press, double click, release),
// and so too when the first click opened a sheet or a drawer that the second would land on.
// Installed on the application by the root, for as long as `owner` lives.
class DoppioClicGuard : public QObject {
    Q_OBJECT
public:
    explicit DoppioClicGuard(QObject *owner);
    ~DoppioClicGuard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether a second click landing on `watched` is not meant for it.
    [[nodiscard]] bool secondoNonPer(const QWidget *watched) const;
    // Drops the rest of this click (double click, release); returns true.
    bool ingoia();

    QPointer<QWidget> m_premuto;
    bool m_premutoUnaVolta = false;
    quint64 m_istantePressione = 0;
    QPointF m_punto;
    bool m_ingoia = false;
};

} // namespace haccp
