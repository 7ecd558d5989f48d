#include "features/expiry/libera_alla_chiusura.h"

#include <QVBoxLayout>

namespace haccp {

LiberaAllaChiusura::LiberaAllaChiusura(QList<QObject *> controllers, QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    for (QObject *controller : controllers)
        m_controllers.append(controller);
    setObjectName(QStringLiteral("liberaAllaChiusura"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

LiberaAllaChiusura::~LiberaAllaChiusura()
{
    // The content goes first, so nothing it shows still points at what is freed next.
    delete m_content;
    // A controller listed twice is freed once: the second pointer is null by then.
    for (const QPointer<QObject> &controller : std::as_const(m_controllers))
        delete controller.data();
}

} // namespace haccp
